# bash completion for veloris-sign (Veloris PDF)

_veloris_sign() {
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        -o | --output)
            _filedir pdf
            return ;;
        --output-dir)
            _filedir -d
            return ;;
        --seal)
            _filedir '@(png|jpg|jpeg|xml)'
            return ;;
        --module)
            _filedir so
            return ;;
        --ca-file)
            _filedir '@(pem|crt)'
            return ;;
        --pin-file | --tsa-password-file)
            _filedir
            return ;;
        --page)
            COMPREPLY=($(compgen -W '1 -1' -- "$cur"))
            return ;;
        --field)
            # The empty signature fields of the document named on the line.
            local word document
            for word in "${words[@]}"; do
                [[ $word == *.[pP][dD][fF] && -r $word ]] && document=$word
            done
            [[ -n ${document-} ]] || return
            local IFS=$'\n' name
            for name in $(veloris-sign --list-fields "$document" 2>/dev/null |
                awk -F'\t' '$4 == "empty" { print $1 }'); do
                [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
            done
            return ;;
        --level)
            COMPREPLY=($(compgen -W 'B-B B-T B-LT B-LTA' -- "$cur"))
            return ;;
        --extend)
            COMPREPLY=($(compgen -W 'B-T B-LT B-LTA' -- "$cur"))
            return ;;
        -r | --reason | -l | --location | --rect | --dpi | --slot | --tsa | --tsa-policy | --tsa-user)
            return ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-o --output --output-dir --force --advanced
            -r --reason -l --location --seal --page --rect --convert --dpi
            --module --slot --ca-file --pin-file --tsa --tsa-policy --tsa-user
            --tsa-password-file --level --extend --field --list-fields --list -h --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir pdf
} &&
    complete -F _veloris_sign veloris-sign
