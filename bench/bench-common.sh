# Documents, the demo card and measuring for the benchmarks, sourced by
# bench/*_bench.sh (which set $work, the folder for temporary files, $runs
# and $source_dir).

# The demo card in $work/card with its PIN file, and the programs' folders
# in $work, exported for the programs run afterwards.
use_demo_card() {
    "$source_dir/scripts/make-demo-card.sh" "$work/card" >/dev/null
    mkdir -p "$work/appdata" "$work/config"
    export APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config"
    export SOFTHSM2_CONF="$work/card/softhsm2.conf" VELORIS_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
    printf '123456\n' > "$work/card/pin.txt"
}

# A document of about MB megabytes: one page per 10 MB uncompressed RGB image
# of random pixels (nothing to gain from compression, as with photographs).
make_image_pdf() {
    local mb=$1 out=$2
    local w=2000 h=1748
    local image_size=$((w * h * 3))
    local pages=$(((mb * 1048576 + image_size - 1) / image_size))
    [ "$pages" -ge 1 ] || pages=1
    head -c "$image_size" /dev/urandom > "$work/pixels.bin"

    local offset=0 offsets=() text
    emit() { printf '%s' "$1" >> "$out"; offset=$((offset + ${#1})); }
    : > "$out"
    emit $'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n'
    local kids=""
    for ((i = 0; i < pages; i++)); do kids+="$((3 + 3 * i)) 0 R "; done
    offsets[1]=$offset; emit $'1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'
    offsets[2]=$offset; emit "2 0 obj"$'\n'"<< /Type /Pages /Kids [ $kids] /Count $pages >>"$'\nendobj\n'
    for ((i = 0; i < pages; i++)); do
        local page=$((3 + 3 * i)) content=$((4 + 3 * i)) image=$((5 + 3 * i))
        offsets[$page]=$offset
        emit "$page 0 obj"$'\n'"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 $image 0 R >> >> /Contents $content 0 R >>"$'\nendobj\n'
        text=$'q 595 0 0 520 0 161 cm /Im0 Do Q\n'
        offsets[$content]=$offset
        emit "$content 0 obj"$'\n'"<< /Length ${#text} >>"$'\nstream\n'"$text"$'endstream\nendobj\n'
        offsets[$image]=$offset
        emit "$image 0 obj"$'\n'"<< /Type /XObject /Subtype /Image /Width $w /Height $h /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length $image_size >>"$'\nstream\n'
        cat "$work/pixels.bin" >> "$out"
        offset=$((offset + image_size))
        emit $'\nendstream\nendobj\n'
    done
    local size=$((3 + 3 * pages)) xref=$offset
    {
        printf 'xref\n0 %d\n0000000000 65535 f \n' "$size"
        for ((n = 1; n < size; n++)); do printf '%010d 00000 n \n' "${offsets[$n]}"; done
        printf 'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' "$size" "$xref"
    } >> "$out"
    rm -f "$work/pixels.bin"
}

# A text document of PAGES pages in a two-level page tree (100 pages a node).
make_text_pdf() {
    local pages=$1 out=$2
    awk -v pages="$pages" 'BEGIN {
        nodes = int((pages + 99) / 100); first = 4 + nodes
        off = 0
        emit("%PDF-1.7\n")
        obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        kids = ""; for (k = 0; k < nodes; k++) kids = kids (4 + k) " 0 R "
        obj(2, "<< /Type /Pages /Kids [ " kids "] /Count " pages " >>")
        obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        for (k = 0; k < nodes; k++) {
            kids = ""; n = 0
            for (p = k * 100; p < pages && p < (k + 1) * 100; p++) { kids = kids (first + 2 * p) " 0 R "; n++ }
            obj(4 + k, "<< /Type /Pages /Parent 2 0 R /Kids [ " kids "] /Count " n " >>")
        }
        for (p = 0; p < pages; p++) {
            obj(first + 2 * p, "<< /Type /Page /Parent " (4 + int(p / 100)) " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents " (first + 2 * p + 1) " 0 R >>")
            s = "BT /F1 11 Tf 72 770 Td 14 TL"
            for (l = 0; l < 8; l++) s = s " (Seite " (p + 1) ", Zeile " (l + 1) ": Veloris PDF Signaturtest mit etwas Text.) Tj T*"
            s = s " ET\n"
            obj(first + 2 * p + 1, "<< /Length " length(s) " >>\nstream\n" s "endstream")
        }
        size = first + 2 * pages; xref = off
        printf "xref\n0 %d\n0000000000 65535 f \n", size
        for (n = 1; n < size; n++) printf "%010d 00000 n \n", at[n]
        printf "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n", size, xref
    }
    function emit(s) { printf "%s", s; off += length(s) }
    function obj(n, body) { at[n] = off; emit(n " 0 obj\n" body "\nendobj\n") }' > "$out"
}

# median of the numbers on stdin
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }


# measure OUT CMD...: runs CMD $runs times (OUT removed before each run);
# prints "<median seconds> <median peak RSS in MB>". A failing run stops the bench.
measure() {
    local out=$1; shift
    local times=() rss=()
    for ((r = 0; r < runs; r++)); do
        rm -f "$out"
        if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"; then
            echo "bench: failed: $*" >&2
            cat "$work/err.txt" >&2
            exit 1
        fi
        read -r t m < <(tail -n 1 "$work/time.txt")
        times+=("$t"); rss+=("$m")
    done
    rm -f "$out"
    printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | median)" \
        "$(printf '%s\n' "${rss[@]}" | median | awk '{ printf "%.0f", $1 / 1024 }')"
}

