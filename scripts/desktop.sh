#!/bin/sh
# The desktop program on the demo card (made under BUILD_DIR/demo/card when
# missing) with the sample contract open.
#
#   scripts/desktop.sh run [BUILD_DIR]
#       starts the window with the demo's own settings, log and trusted CA
#       file (BUILD_DIR/demo/appdata, BUILD_DIR/demo/config): the demo CA
#       goes into the demo's CA file only, never into the user's.
#   scripts/desktop.sh screenshot [BUILD_DIR]
#       photographs the window under a virtual X server into
#       docs/screenshot.png (German) and docs/screenshot-en.png (English),
#       with a seal placed, and into
#       docs/screenshot-signaturen.png with the sample contract signed twice
#       on the demo card (a seal on page 1, then an invisible signature) and
#       its panel "Signaturen"; settings and log of those runs stay in a
#       temporary folder.
# The demo card's PIN is public: demo use only.
set -eu
cd "$(dirname "$0")/.."
mode=${1:-run}
build_dir=${2:-build}
root=$(pwd)

card="$build_dir/demo/card"
if [ ! -f "$card/softhsm2.conf" ]; then
    mkdir -p "$build_dir/demo"
    ./scripts/make-demo-card.sh "$card" | sed 's/^/   /'
fi
SOFTHSM2_CONF=$(cd "$card" && pwd)/softhsm2.conf
VELORIS_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
export SOFTHSM2_CONF VELORIS_PKCS11_MODULE

case "$mode" in
run)
    demo=$(cd "$build_dir/demo" && pwd)
    # The demo card's CA chain as the demo's per-user CA file, so that the
    # window's signatures carry it (made anew with the card each time).
    mkdir -p "$demo/appdata/Norvik GmbH" "$demo/config"
    cp "$demo/card/CAs.pem" "$demo/appdata/Norvik GmbH/CAs.pem"
    # Validators trust the demo root only when told to: an NSS database
    # with it, for pdfsig -nssdir.
    if command -v certutil >/dev/null 2>&1; then
        rm -rf "$demo/nssdb"
        mkdir -p "$demo/nssdb"
        certutil -N -d "sql:$demo/nssdb" --empty-password
        certutil -A -d "sql:$demo/nssdb" -n "Veloris Demo Root CA" -t "CT,C,C" -i "$demo/card/pki/root.pem"
        echo "== Check the window's signatures with: pdfsig -nssdir sql:$demo/nssdb <signed file>"
    fi
    APPDATA="$demo/appdata" XDG_CONFIG_HOME="$demo/config" \
        exec "$build_dir/bin/veloris-pdf" "$root/examples/mustervertrag.pdf"
    ;;
screenshot)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    build_abs=$(cd "$build_dir" && pwd)
    # The documents lie in a neutral folder of a temporary home, so the
    # picture shows what a user's would, not this repository's paths.
    mkdir -p "$work/run" "$work/Dokumente" docs
    chmod 700 "$work/run"
    cp examples/mustervertrag.pdf examples/siegel-vorlage.xml "$work/Dokumente/"
    # German as a German user sees it (LANGUAGE: the machine may lack a
    # German locale), then English as everyone else does.
    for shot in "screenshot.png de" "screenshot-en.png "; do
        set -- $shot
        (cd "$work/Dokumente" &&
            HOME="$work" APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
            LC_ALL=C.UTF-8 LANG=C.UTF-8 LANGUAGE="${2:-}" \
            xvfb-run -a -s "-screen 0 1280x1024x24" \
            "$build_abs/bin/veloris-pdf-screenshot" "$root/docs/$1" \
            mustervertrag.pdf siegel-vorlage.xml)
    done

    # The contract signed twice; the demo CA trusted in that run's CA file.
    mkdir -p "$work/appdata/Norvik GmbH"
    cp "$card/CAs.pem" "$work/appdata/Norvik GmbH/CAs.pem"
    printf '123456\n' > "$work/pin.txt"  # the demo card's public PIN
    for step in "--advanced --seal siegel-vorlage.xml --page 1 --rect 55,8,93,20 -r Freigabe -l Berlin \
            -o einmal.pdf mustervertrag.pdf" \
        "-r Gegenzeichnung -l Hamburg -o vertrag.pdf einmal.pdf"; do
        # shellcheck disable=SC2086
        (cd "$work/Dokumente" && HOME="$work" APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config" \
            "$build_abs/bin/veloris-sign" --pin-file "$work/pin.txt" --ca-file "$work/appdata/Norvik GmbH/CAs.pem" $step >/dev/null)
    done
    rm "$work/Dokumente/einmal.pdf"
    (cd "$work/Dokumente" &&
        HOME="$work" APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
        LC_ALL=C.UTF-8 LANG=C.UTF-8 LANGUAGE=de xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build_abs/bin/veloris-pdf-screenshot" "$root/docs/screenshot-signaturen.png" vertrag.pdf)
    ;;
*)
    echo "usage: scripts/desktop.sh run|screenshot [BUILD_DIR]" >&2
    exit 2
    ;;
esac
