
ttk::frame .stats -padding [::orbilane::px 14 4]
grid .stats -row 2 -column 0 -sticky ew
grid columnconfigure .stats 6 -weight 1
foreach {column name variable caption} {
  0 objects object_count_var "known objects"
  1 ranges range_count_var "magnitude limits"
  2 skipped skipped_count_var "skipped rows"
} {
  ttk::frame .stats.$name -padding [::orbilane::px 0 0 28 0]
  grid .stats.$name -row 0 -column $column -sticky w
  # Room for seven digits from the start, so a million objects fit the
  # layout at its smallest; a longer count still widens the label.
  # Room for seven digits from the start, so a million objects fit the
  # layout at its smallest; a longer count still widens the label.
  ttk::label .stats.$name.value -textvariable ::orbilane::$variable -style StatValue.TLabel \
      -width -7
  pack .stats.$name.value -side top -anchor w
  ttk::label .stats.$name.caption -text $caption -style StatLabel.TLabel
  pack .stats.$name.caption -side top -anchor w
}
unset column name variable caption
ttk::frame .stats.exports
grid .stats.exports -row 0 -column 6 -sticky e
