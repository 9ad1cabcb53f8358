# bash completion for qex: commands, each command's options, the values of
# options that take one, and files of the kind the command reads (JPEG files
# for pack, packed files for unpack, both and batch streams for verify, info
# and list), their extensions in any case.
_qex_any_case() {
    # "jpg jpeg" -> "[jJ][pP][gG]|[jJ][pP][eE][gG]", for _filedir
    local word pattern="" i c
    for word in "$@"; do
        [[ -n $pattern ]] && pattern+="|"
        for ((i = 0; i < ${#word}; i++)); do
            c=${word:i:1}
            pattern+="[${c,,}${c^^}]"
        done
    done
    printf '%s' "$pattern"
}

_qex() {
    local cur prev words cword split
    _init_completion -s || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            pack | unpack | verify | info | list | help) command=${words[i]}; break ;;
            -l | --list) command=list ;;
            -t | --test) command=verify ;;
        esac
    done

    case $prev in
        -o | --output | --batch)
            _filedir
            return
            ;;
        -T | --threads)
            COMPREPLY=($(compgen -W "0 $(seq -s ' ' 1 "$(nproc 2>/dev/null || echo 1)")" -- "$cur"))
            return
            ;;
        -M | --memory-limit)
            COMPREPLY=($(compgen -W '25% 50% 512M 1G 2G 4G' -- "$cur"))
            return
            ;;
        --level)
            COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8 9' -- "$cur"))
            return
            ;;
    esac
    $split && return

    if [[ -z $command ]]; then
        # Without a command qex compresses (or with -d decompresses) any
        # file: the commands, then files.
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version -h -V -l --list -t --test -d --decompress -c --stdout -o --output
                -f --force -k --keep --no-sync -T --threads -M --memory-limit --level -1 -2 -3 -4 -5 -6 -7 -8 -9
                -v --verbose -q --quiet' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'pack unpack verify info list help' -- "$cur"))
            _filedir
        fi
        return
    fi

    local common='-r --recursive -v --verbose -q --quiet -T --threads -M --memory-limit --batch -h --help -V --version'
    local writing='-o --output -c --stdout -f --force -u --update -k --keep --rm --no-sync'
    local options extensions
    case $command in
        pack)
            options="$common $writing --container --level -1 -2 -3 -4 -5 -6 -7 -8 -9"
            extensions=$(_qex_any_case jpg jpeg jpe jfif)
            ;;
        unpack)
            options="$common $writing --salvage"
            extensions=$(_qex_any_case qex)
            ;;
        verify)
            options=$common
            extensions=$(_qex_any_case jpg jpeg jpe jfif qex qexb jpgb)
            ;;
        info | list)
            options="$common --json"
            extensions=$(_qex_any_case jpg jpeg jpe jfif qex qexb jpgb)
            ;;
        help)
            COMPREPLY=($(compgen -W 'pack unpack verify info list' -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir "$extensions"
    fi
} && complete -F _qex qex
