# fish completion for zerobyte: its options and files for the listing.
complete -c zerobyte -s f -l form -x -a 'edited dir bare windows bbs auto' -d "How the listing's lines are read"
complete -c zerobyte -s n -l dry-run -d 'Change nothing: print what each line would do'
complete -c zerobyte -s h -l help -d 'Print the usage and exit'
complete -c zerobyte -l version -d 'Print the version and the licence and exit'
complete -c zerobyte -F
