# bash completion for qex: commands, each command's options, and files of
# the kind the command reads (JPEG files for pack, packed files for unpack).
_qex() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            pack | unpack | verify | info | help) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        -o | --output | --batch)
            _filedir
            return
            ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'pack unpack verify info help' -- "$cur"))
        fi
        return
    fi

    local common='-r --recursive -v --verbose -q --quiet -h --help'
    local writing='-o --output -f --force --no-sync --batch'
    local options extensions
    case $command in
        pack) options="$common $writing --container --level -1 -5 -9"; extensions='@(jpg|jpeg|jpe|jfif|JPG|JPEG|JPE|JFIF)' ;;
        unpack) options="$common $writing --salvage"; extensions='@(qex|QEX)' ;;
        verify | info) options=$common; extensions='@(jpg|jpeg|jpe|jfif|qex|JPG|JPEG|JPE|JFIF|QEX)' ;;
        help)
            COMPREPLY=($(compgen -W 'pack unpack verify info' -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir "$extensions"
    fi
} && complete -F _qex qex
