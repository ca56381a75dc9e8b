
ttk::frame .table -padding [::orbilane::px 12 3 12 6]
grid .table -row 3 -column 0 -sticky nsew
grid columnconfigure .table 0 -weight 1
grid rowconfigure .table 1 -weight 1
