# bash completion for quirla: subcommands, options, directions, and PDF files
# (folders for --output-dir).
_quirla() {
    local cur prev words cword split
    _init_completion -s || return

    local subcommand="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            info | rotate)
                subcommand=${words[i]}
                break
                ;;
        esac
    done

    case $subcommand in
        "")
            COMPREPLY=($(compgen -W 'info rotate --help --version' -- "$cur"))
            ;;
        info)
            if [[ $prev == --password-file ]]; then
                _filedir
                return
            fi
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--json --pages --modern --password-file --help' -- "$cur"))
            else
                _filedir pdf
            fi
            ;;
        rotate)
            case $prev in
                -d | --direction)
                    COMPREPLY=($(compgen -W 'right left 180' -- "$cur"))
                    return
                    ;;
                -o | --output-dir)
                    _filedir -d
                    return
                    ;;
                --password-file)
                    _filedir
                    return
                    ;;
                --turn | --set)
                    COMPREPLY=($(compgen -W 'right left 180 0 90 270' -- "$cur"))
                    return
                    ;;
                -p | --pages | -s | --suffix | -j | --jobs)
                    return
                    ;;
            esac
            $split && return
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--direction --pages --turn --set --quiet --modern
                    --incremental --break-certification
                    --password-file --output-dir --suffix --jobs --help' -- "$cur"))
            else
                _filedir pdf
            fi
            ;;
    esac
} &&
    complete -F _quirla quirla
