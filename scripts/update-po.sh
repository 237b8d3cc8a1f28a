#!/bin/sh
# The window's translation catalogues (po/). The texts in the code are
# German, marked _("…") in app/; po/veloris-pdf.pot lists them and
# po/en.po gives their English.
#
#   scripts/update-po.sh          regenerates po/veloris-pdf.pot from app/
#                                 and merges it into po/en.po (new texts
#                                 arrive untranslated; texts gone from the
#                                 code become obsolete entries to delete)
#   scripts/update-po.sh --check  changes nothing; fails when the template
#                                 is not the code's, or po/en.po has an
#                                 untranslated, fuzzy, obsolete or unused entry
set -eu
cd "$(dirname "$0")/.."

extract() {
    # No line numbers: the template changes only when a text does.
    xgettext -C --from-code=UTF-8 -k_ -kwxPLURAL:1,2 -kwxGETTEXT_IN_CONTEXT:1c,2 -kwxTRANSLATE \
        --add-comments=TRANSLATORS: --no-location --sort-output \
        --package-name="Veloris PDF" --msgid-bugs-address="support@norvik.example" \
        --copyright-holder="Norvik GmbH" -o "$1" app/*.cpp
    # A fixed date, so regenerating an unchanged template changes nothing.
    sed -i 's/^"POT-Creation-Date: .*\\n"$/"POT-Creation-Date: 2026-01-01 00:00+0000\\n"/; s/^"Content-Type: text\/plain; charset=CHARSET\\n"$/"Content-Type: text\/plain; charset=UTF-8\\n"/' "$1"
}

case "${1:-}" in
--check)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    extract "$work/veloris-pdf.pot"
    failed=0
    if ! cmp -s "$work/veloris-pdf.pot" po/veloris-pdf.pot; then
        echo "po/veloris-pdf.pot is not the code's: run 'make po'" >&2
        diff -u po/veloris-pdf.pot "$work/veloris-pdf.pot" | head -40 >&2 || true
        failed=1
    fi
    # Every text of the code translated, none fuzzy.
    if ! msgcmp po/en.po "$work/veloris-pdf.pot"; then
        echo "po/en.po lacks the English of the texts above (untranslated or fuzzy)" >&2
        failed=1
    fi
    # No entry the code does not use.
    msgmerge --quiet --no-fuzzy-matching -o "$work/merged.po" po/en.po "$work/veloris-pdf.pot"
    unused=$(msgattrib --only-obsolete "$work/merged.po")
    if [ -n "$unused" ]; then
        echo "po/en.po has entries the code does not use:" >&2
        echo "$unused" >&2
        failed=1
    fi
    if [ -n "$(msgattrib --only-fuzzy po/en.po)" ]; then
        echo "po/en.po has fuzzy entries" >&2
        failed=1
    fi
    msgfmt --check --check-accelerators='&' -o /dev/null po/en.po || failed=1
    [ "$failed" -eq 0 ] && echo "catalogues: po/veloris-pdf.pot and po/en.po match the code"
    exit "$failed"
    ;;
"")
    extract po/veloris-pdf.pot
    if [ -f po/en.po ]; then
        msgmerge --quiet --update --backup=none --no-fuzzy-matching po/en.po po/veloris-pdf.pot
    else
        msginit --no-translator --locale=en_GB.UTF-8 -i po/veloris-pdf.pot -o po/en.po
    fi
    echo "po/veloris-pdf.pot regenerated, po/en.po merged: translate its empty entries"
    ;;
*)
    echo "usage: scripts/update-po.sh [--check]" >&2
    exit 2
    ;;
esac
