
bind . <Control-o> {::orbilane::select_folder}
bind . <Control-c> {::orbilane::copy_table}
bind . <F5> {::orbilane::analyze}
bind . <F1> {::orbilane::show_help}
bind . <Escape> {::orbilane::cancel_analysis; ::orbilane::stop_tycho}
wm protocol . WM_DELETE_WINDOW ::orbilane::_close_window
