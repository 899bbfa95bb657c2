# fish completion for morvane-pellwick

# Whether one of the given names of an option is already on the command line
# before the word being completed, alone or in a cluster of short flags. Each
# option may be given once. The word
# after --id or --notifyUser is its value unless it begins with a dash (such a
# value must be attached); an option whose value is being completed right now
# does not count yet.
function __morvane_pellwick_given
    set -l words (commandline -opc)
    set -l count (count $words)
    set -l i 2
    while test $i -le $count
        set -l word $words[$i]
        # A cluster such as -jh: each letter is a flag of its own.
        if string match -qr -- '^-[^-].' $word
            for letter in (string split '' -- (string sub -s 2 -- $word))
                contains -- -$letter $argv; and return 0
            end
        end
        set -l name (string replace -r -- '=.*' '' $word)
        if contains -- $name $argv
            if test $i -lt $count; or test "$name" != "$word"; or not contains -- $word --id --notifyUser
                return 0
            end
        end
        if contains -- $word --id --notifyUser; and test $i -lt $count
            and not string match -qr -- '^-.' $words[(math $i + 1)]
            set i (math $i + 1)
        end
        set i (math $i + 1)
    end
    return 1
end

# The uids of the server's accounts with their names: hosting accounts (1000
# and above) first, then the system's own, each group in numeric order.
function __morvane_pellwick_uids
    getent passwd 2>/dev/null |
        awk -F: '$3 ~ /^[0-9]+$/ { printf "%d %s\t%s\n", ($3 < 1000), $3, $1 }' |
        sort -k1,1n -k2,2n -u | cut -d' ' -f2-
end

complete -c morvane-pellwick -f
complete -c morvane-pellwick -s j -l json -n 'not __morvane_pellwick_given -j --json' \
    -d 'Return data in JSON format'
complete -c morvane-pellwick -l id -x -k -n 'not __morvane_pellwick_given --id' \
    -a '(__morvane_pellwick_uids)' -d 'User id'
complete -c morvane-pellwick -l notifyUser -x -n 'not __morvane_pellwick_given --notifyUser' \
    -a 'true false' -d 'Enable or disable notifications for user'
complete -c morvane-pellwick -s h -l help -n 'not __morvane_pellwick_given -h --help' -d 'Print help'
complete -c morvane-pellwick -s V -l version -n 'not __morvane_pellwick_given -V --version' \
    -d 'Print version'
