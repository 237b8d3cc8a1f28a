#!/bin/sh
# Installs every Debian package that building, testing and the demo need.
# Quick when everything is present: apt-get runs only for missing packages.
set -eu

PACKAGES="
build-essential cmake pkg-config make
libgtest-dev libgmock-dev
libssl-dev openssl
libcurl4-openssl-dev
libxerces-c-dev
zlib1g-dev
libpoppler-cpp-dev poppler-utils
ghostscript
libjpeg-dev libpng-dev
libcairo2-dev libpango1.0-dev libfontconfig-dev
fonts-liberation fontconfig
libwxgtk3.2-dev wx3.2-i18n gettext
groff xdg-utils
softhsm2 opensc p11-kit libp11-kit-dev
qpdf mupdf-tools
xvfb xauth
libsecret-1-dev gnome-keyring dbus-daemon dbus-bin
hyperfine
libnss3-tools time file
python3 python3-cryptography python3-pikepdf
dpkg-dev lintian desktop-file-utils appstream librsvg2-bin man-db bash-completion
clang-14 libclang-rt-14-dev llvm-14
"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        "install ok installed") ;;
        *) missing="$missing $p" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "install-deps: installing:$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
