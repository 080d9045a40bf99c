# fish completion for frontly(1), loaded by fish from its vendor
# completions when frontly is first completed. Options; -C the classes and
# -T (or the title) the titles of the windows open now, as frontly lists
# them; after the title, the command and its own arguments. frontly gets
# one second to answer: a desktop that does not answer, or none, offers
# nothing.

# Prints the whole lines of frontly's list (its options in $argv).
function __frontly_list
    set -l program frontly
    # The frontly the user named by its path, or the one on the PATH.
    set -l named (commandline -opc)[1]
    string match -q -- '*/*' $named; and test -x "$named"; and set program $named
    # A line cut off when frontly was stopped has no end: the mark after
    # the list takes the last line, whole or cut, with it.
    set -l lines (begin
            timeout -k 1 1 $program --list $argv </dev/null 2>/dev/null
            echo '#end'
        end)
    set -e lines[-1]
    string join \n -- $lines
end

# Prints the longest start of $argv[1] that frontly reads back as one
# argument: it quotes an argument with ' or ", so one that needs quotes
# (a space, or a quote, tab, '=', ':', '-' or '/' first) cannot hold both,
# and the start ends before the first ', the first " or the first space,
# whichever comes last.
function __frontly_carried
    set -l text $argv[1]
    set -l cut 0
    for first in "^[^']*'" '^[^"]*"' '^[^ ]* '
        if test "$first" = '^[^ ]* '; and string match -qr -- '^[\'"=:\t/-]' $text
            continue
        end
        if not set -l found (string match -r -- $first $text)
            set cut (string length -- $text)
            break
        end
        set -l at (math (string length -- $found) - 1)
        test $at -gt $cut; and set cut $at
    end
    string sub -l $cut -- $text
end

# Prints the classes of the windows open now, one a line, read from the
# JSON list, where the classes of a window stay apart.
function __frontly_classes
    for line in (__frontly_list --json)
        set -l rest (string replace -r -- '^.*?"classes":\[' '' $line); or continue
        set -l found
        while set found (string match -r -- '^"((?:[^"\\\\]|\\\\.)*)"[],]' $rest)
            set rest (string sub -s (math (string length -- $found[1]) + 1) -- $rest)
            # JSON's \\, \" and \u00XX as %b reads them; a raw control
            # byte stands for \\ meanwhile, as none is left raw in JSON.
            set -l class (string replace -a -- '\\\\' \x01 $found[2])
            set class (string replace -a -- '\\"' '"' $class)
            set class (string replace -a -- '\\u00' '\\x' $class)
            set class (printf %b (string replace -a -- \x01 '\\\\' $class) | string collect -N)
            # A byte that was not UTF-8 came as U+FFFD, a name that would not
            # match; the completions are lines, so a name with a tab or a line
            # end cannot be offered.
            string match -q -- "*"\ufffd"*" $class; or string match -qr -- '[\t\n]' $class; and continue
            test -n "$class"; and test (__frontly_carried $class) = $class; and printf '%s\n' $class
        end
    end
end

# Prints the titles of the windows open now, one a line, read from the
# tab-separated list, which keeps every byte of a title. Each is offered as
# far as a start of it still finds its window: up to its first tab or line
# end, as the completions are lines; and up to 30 characters, never more
# than the 123 bytes that frontly's search surely compares of a title (126,
# or 3 fewer where a character converted from another set does not fit).
function __frontly_titles
    for line in (__frontly_list)
        set -l fields (string split -m 3 \t -- $line)
        set -q fields[4]; or continue
        # Only \\, \t, \n and \xHH stand for bytes: what %b reads.
        set -l title (printf %b $fields[4] | string collect -N)
        set title (string split -m 1 \t -- (string split -m 1 \n -- $title)[1])[1]
        set title (__frontly_carried (string sub -l 30 -- $title))
        test -n "$title"; or continue
        test "$argv[1]" = positional; and string match -qr -- '^(-|/.$|/.[=:])' $title; and continue
        printf '%s\n' $title
    end
end

# Prints the completions of the token at the cursor of a frontly command
# line.
function __frontly_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l value
    set -l query
    # Where the options end, whether they named a title or class, and the
    # option whose value is being completed.
    set -l i 2
    while test $i -le (count $words)
        set -l word $words[$i]
        # Regular expressions, as fish 4 reads ? in a pattern as itself.
        if test "$word" = --
            set i (math $i + 1)
            break
        else if string match -qr -- '^--.' $word
        else if string match -qr -- '^[-/].$' $word
            string match -qr -- '^.[TtCc]$' $word; and set query 1
            if test $i -eq (count $words)
                set value $word
                break
            end
            set i (math $i + 1)
        else if string match -qr -- '^(-|/.[=:])' $word
            string match -qr -- '^[-/][TtCc]' $word; and set query 1
        else
            break
        end
        set i (math $i + 1)
    end

    if test -n "$value"
        if string match -qr -- '^.[Cc]$' $value
            __frontly_classes
        else if string match -qr -- '^.[Tt]$' $value; and test -n "$current"
            __frontly_titles
        end
        return
    end
    set -l after $words[(math $i - 1)]
    if test $i -gt (count $words); and test "$after" != --
        if string match -q -- '-*' $current; or begin
                test -z "$current"; and test -z "$query"
            end
            printf '%s\n' -T\t'the title' -C\t'the class' --cycle\t'go on to the next match' \
                --toggle\t'minimise the match when active' --list\t'print the matching windows' \
                --json\t'--list as JSON' --wait\t'wait for the window started' --wait=\t'wait up to S seconds' \
                --here\t'bring the window to this workspace' --this-workspace\t'only windows of this workspace' \
                -h\t'usage' --help\t'usage' --version\t'the version' --\t'end of the options'
            return
        end
    end
    if test -z "$query"
        if test $i -gt (count $words)
            test "$after" = --; and set after; or set after positional
            test -n "$current"; and __frontly_titles $after
            return
        end
        set i (math $i + 1)
    end
    # The command and its arguments, as fish completes them.
    set -l command
    test $i -le (count $words); and set command (string escape -- $words[$i..-1])
    complete -C (string join ' ' -- $command $current)
end

complete -c frontly -f -a '(__frontly_complete)'
