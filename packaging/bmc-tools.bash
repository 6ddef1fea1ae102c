# bash completion for the tools of bmc: wcinstall, isamtool and mkdisc.
# Installed once under each name, where bash-completion looks for it.

# A disc: its folder, or an image file of one.
_bmc_disc() {
    local f
    mapfile -t COMPREPLY < <(compgen -d -- "$1")
    while IFS= read -r f; do
        case ${f,,} in *.iso | *.bin | *.cue) [[ -f $f ]] && COMPREPLY+=("$f") ;; esac
    done < <(compgen -f -- "$1")
}

_bmc_wcinstall() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --disc)
            _bmc_disc "$cur"
            return ;;
        --wildcat | --reindex | --check | --assign)
            return ;;
        --log)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --cd-drive)
            mapfile -t COMPREPLY < <(compgen -W "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z" -- "${cur^^}")
            return ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "--disc --wildcat --assign --cd-drive --empty-files
        --overwrite --backup --dry-run --shared --log --reindex --check --help --version" -- "$cur")
}

_bmc_isamtool() {
    local cur prev i word command="" network=0
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The command is the first word after the options (--network N).
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --network ]]; then
            ((i++))
            network=1
        elif [[ -z $command ]]; then
            command=$word
            break
        fi
    done
    if [[ $prev == --network ]]; then
        mapfile -t COMPREPLY < <(compgen -W "1 2" -- "$cur")
        return
    fi
    if [[ -z $command ]]; then
        local words="make info check repair dump add find del stations"
        ((network)) || words+=" --network --help --version"
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
        return
    fi
    # check's --keyed N comes before BASE.
    if [[ $command == check ]]; then
        if [[ $prev == --keyed ]]; then
            mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8 9 10" -- "$cur")
            return
        fi
        if ((COMP_CWORD == i + 1)) && [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--keyed" -- "$cur")
            return
        fi
        [[ ${COMP_WORDS[i + 1]} == --keyed ]] && ((i += 2))
    fi
    # BASE, the word after the command: a pair's name without its extension.
    if ((COMP_CWORD == i + 1)); then
        local f
        COMPREPLY=()
        while IFS= read -r f; do
            [[ -n $f ]] && COMPREPLY+=("${f%.[Dd][Aa][Tt]}")
        done < <(compgen -f -X '!*.[Dd][Aa][Tt]' -- "$cur")
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -S / -- "$cur")
        compopt -o nospace 2>/dev/null
    fi
}

_bmc_mkdisc() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --categories | --image)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --files | --category-count | --seed)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--categories --image --check --synthetic --files
            --category-count --seed --help --version" -- "$cur")
    elif [[ " ${COMP_WORDS[*]:1:COMP_CWORD-1} " == *" --check "* ]]; then
        _bmc_disc "$cur"  # the disc to check: a folder or an image file
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
}

complete -F _bmc_wcinstall wcinstall
complete -F _bmc_isamtool isamtool
complete -F _bmc_mkdisc mkdisc
