# bash completion for frontly(1), loaded by bash-completion when frontly is
# first completed. Options; -C the classes and -T (or the title) the titles
# of the windows open now, as frontly lists them; after the title, the
# command and its own arguments. frontly gets one second to answer: a
# desktop that does not answer, or none, offers nothing.

# Prints frontly's list (its options in $@). A line cut off when frontly is
# stopped has no line end, and read leaves it out.
_frontly_list()
{
    local program=frontly
    # The frontly the user named by its path, or the one on the PATH.
    [[ $_frontly_program == */* && -x $_frontly_program ]] && program=$_frontly_program
    timeout -k 1 1 "$program" --list "$@" </dev/null 2>/dev/null
}

# Sets REPLY to the longest start of $1 that frontly reads back as one
# argument: it quotes an argument with ' or ", so one that needs quotes
# (a space, or a quote, tab, '=', ':', '-' or '/' first) cannot hold both,
# and the start ends before the first ', the first " or the first space,
# whichever comes last. Regular expressions, as bash's patterns take
# seconds on a text of a megabyte; bytes, as a title need not be UTF-8.
_frontly_carried()
{
    local text=$1 LC_ALL=C cut=0 first
    for first in "^[^']*'" '^[^"]*"' '^[^ ]* '; do
        [[ $first == *' ' && $text =~ ^[\"\'=:$'\t'/-] ]] && continue
        if [[ ! $text =~ $first ]]; then
            cut=${#text}
            break
        fi
        ((${#BASH_REMATCH[0]} - 1 > cut)) && cut=$((${#BASH_REMATCH[0]} - 1))
    done
    REPLY=${text:0:cut}
}

# Sets COMPREPLY to the classes of the windows open now that start with
# $1, read from the JSON list, where the classes of a window stay apart.
_frontly_classes()
{
    local line rest class
    local -A seen=()
    COMPREPLY=()
    while IFS= read -r line; do
        [[ $line == *'"classes":['* ]] || continue
        rest=${line#*'"classes":['}
        while [[ $rest =~ ^\"(([^\"\\]|\\.)*)\"[],] ]]; do
            rest=${rest:${#BASH_REMATCH[0]}}
            # JSON's \\, \" and \u00XX as %b reads them; a raw control
            # byte stands for \\ meanwhile, as none is left raw in JSON.
            class=${BASH_REMATCH[1]//\\\\/$'\x01'}
            class=${class//\\\"/\"}
            class=${class//\\u00/\\x}
            printf -v class %b "${class//$'\x01'/\\\\}"
            # A byte that was not UTF-8 came as U+FFFD: such a name would
            # not match.
            [[ $class == *$'\xef\xbf\xbd'* || -z $class || ${seen[$class]} ]] && continue
            seen[$class]=1
            _frontly_carried "$class"
            [[ $REPLY == "$class" && $class == "$1"* ]] && COMPREPLY+=("$class")
        done
    done < <(_frontly_list --json)
}

# Sets COMPREPLY to the titles of the windows open now that start with $1,
# read from the tab-separated list, which keeps every byte of a title. Each
# is offered up to 123 bytes, as frontly's search compares a title's first
# 126, or 3 fewer where a character converted from another set does not
# fit: a longer start would find nothing.
_frontly_titles()
{
    local line title LC_ALL=C
    local -A seen=()
    COMPREPLY=()
    while IFS= read -r line; do
        [[ $line == *$'\t'*$'\t'*$'\t'* ]] || continue
        # Only \\, \t, \n and \xHH stand for bytes: what %b reads.
        printf -v title %b "${line#*$'\t'*$'\t'*$'\t'}"
        _frontly_carried "${title:0:123}"
        title=$REPLY
        [[ $title && $title == "$1"* && ! ${seen[$title]} ]] || continue
        [[ $2 == positional && ($title == -* || $title == /? || $title == /?[=:]*) ]] && continue
        seen[$title]=1
        COMPREPLY+=("$title")
    done < <(_frontly_list)
}

# Quotes each word of COMPREPLY as bash reads it back in place of what
# readline replaces of the word being completed: inside the quote that
# the user opened, the rest from there; or else the word from its start,
# less what is kept before its last ':', '=' or '@'.
_frontly_quote()
{
    local i rest kept=
    [[ $1 == [!\'\"]*[:=@]* ]] && kept=${1%"${1##*[:=@]}"}
    for i in "${!COMPREPLY[@]}"; do
        rest=${COMPREPLY[i]:${#_frontly_before}}
        case $_frontly_open in
            \') COMPREPLY[i]=${rest//\'/\'\\\'\'} ;;
            \")
                rest=${rest//\\/\\\\}
                rest=${rest//\"/\\\"}
                rest=${rest//\$/\\\$}
                COMPREPLY[i]=${rest//\`/\\\`}
                ;;
            *)
                printf -v 'COMPREPLY[i]' %q "${COMPREPLY[i]}"
                COMPREPLY[i]=${COMPREPLY[i]#"$kept"}
                ;;
        esac
    done
}

# Sets REPLY to the word as the user typed it with its quotes read, never
# expanding anything; _frontly_open to the quote left open, if any, and
# _frontly_before to what the word reads before it.
_frontly_dequote()
{
    local text=$1 c i
    REPLY= _frontly_open= _frontly_before=
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [[ $_frontly_open == "'" ]]; then
            [[ $c == "'" ]] && _frontly_open= || REPLY+=$c
        elif [[ $_frontly_open == '"' ]]; then
            if [[ $c == '"' ]]; then
                _frontly_open=
            elif [[ $c == '\' && ${text:i+1:1} == [\"\\\$\`] ]]; then
                REPLY+=${text:(++i):1}
            else
                REPLY+=$c
            fi
        elif [[ $c == [\'\"] ]]; then
            _frontly_open=$c _frontly_before=$REPLY
        elif [[ $c == '\' ]]; then
            REPLY+=${text:(++i):1}
        else
            REPLY+=$c
        fi
    done
    [[ $_frontly_open ]] || _frontly_before=
}

# Completes the word at the cursor of a frontly command line.
_frontly()
{
    local cur prev words cword
    _init_completion -n =:@ || return
    local _frontly_program=${words[0]} _frontly_open _frontly_before

    # Where the options end, whether they named a title or class, and the
    # option whose value is being completed.
    local i=1 query= value= word
    while ((i < cword)); do
        word=${words[i]}
        case $word in
            --)
                ((i++))
                break
                ;;
            --*) ;;
            -? | /?)
                [[ $word == [-/][TtCc] ]] && query=1
                if ((i + 1 == cword)); then
                    value=$word
                    break
                fi
                ((i++))
                ;;
            -* | /?[=:]*) [[ $word == [-/][TtCc]* ]] && query=1 ;;
            *) break ;;
        esac
        ((i++))
    done

    _frontly_dequote "$cur"
    local typed=$REPLY
    if [[ $value ]]; then
        case $value in
            [-/][Cc]) _frontly_classes "$typed" ;;
            [-/][Tt]) [[ $typed ]] && _frontly_titles "$typed" ;;
        esac
        _frontly_quote "$cur"
        return
    fi
    local after=${words[i - 1]}
    if ((i == cword)) && [[ $after != -- && ($cur == -* || (! $cur && ! $query)) ]]; then
        COMPREPLY=($(compgen -W '-T -C --cycle --toggle --list --json --wait --wait= --here --this-workspace
            -h --help --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    if [[ ! $query ]]; then
        if ((i == cword)); then
            [[ $after == -- ]] && after= || after=positional
            [[ $typed ]] && _frontly_titles "$typed" $after
            _frontly_quote "$cur"
            return
        fi
        ((i++))
    fi
    # The command and its arguments, as bash completes them: readline's
    # words, where a ':', '=' or '@' may have split one of ours.
    local j=0 k part
    for ((k = 0; k < i; k++)); do
        part=
        while [[ $part != "${words[k]}" ]] && ((j < ${#COMP_WORDS[@]})); do
            part+=${COMP_WORDS[j++]}
        done
    done
    _command_offset $j
}
complete -F _frontly frontly
