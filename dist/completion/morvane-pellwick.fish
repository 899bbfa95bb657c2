# fish completion for morvane-pellwick
complete -c morvane-pellwick -f
complete -c morvane-pellwick -s j -l json -d 'Return data in JSON format'
complete -c morvane-pellwick -l id -x -d 'User id'
complete -c morvane-pellwick -l notifyUser -x -a 'true false' -d 'Enable or disable notifications for user'
complete -c morvane-pellwick -s h -l help -d 'Print help'
complete -c morvane-pellwick -s V -l version -d 'Print version'
