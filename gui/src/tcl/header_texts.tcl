
ttk::label .header.title -text $::orbilane::app_name -style HeaderTitle.TLabel
grid .header.title -row 0 -column 1 -sticky sw
ttk::label .header.subtitle -text "Cumulative Motion and position-angle limits by whole magnitude" -style HeaderSub.TLabel
grid .header.subtitle -row 1 -column 1 -sticky nw
