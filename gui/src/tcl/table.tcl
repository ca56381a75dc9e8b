
ttk::treeview .table.tree -columns {mag count actual_mag actual_motion expanded_motion actual_pa expanded_pa objects} \
    -show headings -selectmode extended -yscrollcommand {.table.scroll set}
grid .table.tree -row 1 -column 0 -sticky nsew
foreach {column heading width key} {
  mag "Mag limit" 78 mag_high
  count "Objects" 70 count
  actual_mag "Actual mag" 105 actual_mag_min
  actual_motion "Actual Motion" 160 actual_speed_min
  expanded_motion "Expanded Motion" 135 speed_low
  actual_pa "Actual PA" 145 actual_pa_min
  expanded_pa "Expanded PA" 135 pa_start_unwrapped
  objects "Included objects" 480 objects_text
} {
  .table.tree heading $column -text $heading -command [list ::orbilane::sort_by $key]
  .table.tree column $column -width [::orbilane::px $width] -minwidth [::orbilane::px 55] \
      -stretch 0 -anchor e
}
unset column heading width key
.table.tree column objects -stretch 1 -anchor w
ttk::scrollbar .table.scroll -orient vertical -command {.table.tree yview}
grid .table.scroll -row 1 -column 1 -sticky ns
ttk::labelframe .table.display -text "Display" -padding [::orbilane::px 6 4]
grid .table.display -row 1 -column 2 -rowspan 2 -sticky ns -padx [::orbilane::px 7 0]
ttk::label .table.display.text_label -text "Text"
pack .table.display.text_label -side top
ttk::scale .table.display.text_scale -from 8 -to 13 -orient horizontal -length [::orbilane::px 100] \
    -command ::orbilane::_change_font_size
.table.display.text_scale set $::orbilane::font_size
pack .table.display.text_scale -side top -pady [::orbilane::px 2 12]
ttk::label .table.display.rows_label -text "Rows"
pack .table.display.rows_label -side top
ttk::scale .table.display.rows_scale -from 20 -to 38 -orient vertical -length [::orbilane::px 105] \
    -command ::orbilane::_change_row_height
.table.display.rows_scale set $::orbilane::row_height
pack .table.display.rows_scale -side top -pady [::orbilane::px 2 0]
