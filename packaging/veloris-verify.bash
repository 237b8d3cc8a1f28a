# bash completion for veloris-verify (Veloris PDF)

_veloris_verify() {
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        --ca-file)
            _filedir '@(pem|crt)'
            return ;;
        --at)
            return ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--json --ca-file --online --require-revocation
            --at -h --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir pdf
} &&
    complete -F _veloris_verify veloris-verify
