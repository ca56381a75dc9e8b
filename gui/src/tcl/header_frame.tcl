
ttk::frame .header -style Header.TFrame -padding [::orbilane::px 18 13]
grid .header -row 0 -column 0 -sticky ew
grid columnconfigure .header 1 -weight 1
