# fish completion for kestrix: its commands, each command's options, and folders after the
# options that take one.
set -l commands file check explain undo rules locate demo mail-root

complete -c kestrix -f
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a file -d 'File once without a window'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a check -d 'Report what is wrong with the rule lists'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a explain -d 'Show which rule takes a message and why'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a undo -d 'Put back what the last filing pass moved'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a rules -d 'List, export or import the filing rules'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a locate -d 'Set the Inbox or Sent Items location'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a demo -d 'Write a sample application folder and mail root'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -a mail-root -d 'Print the mail root in use'
complete -c kestrix -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c kestrix -s h -l help -d 'Show the help'

complete -c kestrix -n "__fish_seen_subcommand_from file check explain undo rules locate" -l home -x -a '(__fish_complete_directories)' -d 'The application folder'
complete -c kestrix -n "__fish_seen_subcommand_from file check explain undo rules locate" -l mail-root -x -a '(__fish_complete_directories)' -d 'The mail root'
complete -c kestrix -n "__fish_seen_subcommand_from file explain rules locate" -l inbox -d 'The Inbox'
complete -c kestrix -n "__fish_seen_subcommand_from file explain rules locate" -l sent -d 'Sent Items'
complete -c kestrix -n "__fish_seen_subcommand_from file" -l dry-run -d 'Print what a run would file; move nothing'
complete -c kestrix -n "__fish_seen_subcommand_from file" -l list -d 'Print each filed message'
complete -c kestrix -n "__fish_seen_subcommand_from file" -l verbose -d 'Print every change of the status lines'
complete -c kestrix -n "__fish_seen_subcommand_from rules" -l replace -d 'Replace the list instead of adding to it'
complete -c kestrix -n "__fish_seen_subcommand_from rules; and not __fish_seen_subcommand_from list export import" -a 'list export import'
complete -c kestrix -n "__fish_seen_subcommand_from explain rules" -F
complete -c kestrix -n "__fish_seen_subcommand_from demo" -x -a '(__fish_complete_directories)'
