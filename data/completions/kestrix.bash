# bash completion for kestrix: its commands, each command's options, and folders after the
# options that take one.
_kestrix()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="file check explain undo rules locate account folders demo mail-root"
    local location="--home --mail-root"

    case $prev in
        --home | --mail-root)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --protocol-log)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac

    local command="" word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    local options
    case $command in
        "")
            COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
            return
            ;;
        file) options="--dry-run --inbox --sent --list --verbose $location --protocol-log --help" ;;
        check | undo) options="$location --help" ;;
        explain)
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi
            options="--inbox --sent $location --help"
            ;;
        rules)
            if [[ $cur != -* && $prev == rules ]]; then
                COMPREPLY=($(compgen -W "list export import" -- "$cur"))
                return
            fi
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi
            options="--inbox --sent --replace $location --help"
            ;;
        locate) options="--inbox --sent $location --help" ;;
        folders) options="$location --protocol-log --help" ;;
        account)
            if [[ $cur != -* && $prev == account ]]; then
                COMPREPLY=($(compgen -W "add list remove test" -- "$cur"))
                return
            fi
            options="--host --port --security --user --mechanism --password-command --token-command
                --keyring --pin-sha256 --disable --protocol-log --help"
            ;;
        demo)
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
                return
            fi
            options="--help"
            ;;
        *) options="--help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _kestrix kestrix
