
menu .menubar -tearoff 0
menu .menubar.file -tearoff 0
.menubar.file add command -label "Select folder..." -accelerator Ctrl+O -command ::orbilane::select_folder
.menubar.file add command -label "Analyze" -accelerator F5 -command ::orbilane::analyze
.menubar.file add command -label "Analyze all fields below..." -command ::orbilane::analyze_night
.menubar.file add command -label "Stop Tycho" -accelerator Esc -state disabled -command ::orbilane::stop_tycho
.menubar.file add separator
.menubar.file add command -label "Create local website" -command ::orbilane::create_website
.menubar.file add separator
.menubar.file add command -label "Exit" -accelerator Alt+F4 -command ::orbilane::_close_window
menu .menubar.export -tearoff 0
.menubar.export add command -label "JSON..." -command {::orbilane::export json}
.menubar.export add command -label "Text..." -command {::orbilane::export txt}
.menubar.export add command -label "CSV..." -command {::orbilane::export csv}
.menubar.export add command -label "XML..." -command {::orbilane::export xml}
.menubar.export add command -label "ODS..." -command {::orbilane::export ods}
.menubar.export add command -label "XLS..." -command {::orbilane::export xls}
.menubar.export add command -label "Save chart as SVG..." -state disabled -command ::orbilane::save_chart
.menubar.export add separator
.menubar.export add command -label "Copy table" -accelerator Ctrl+C -command ::orbilane::copy_table
menu .menubar.help -tearoff 0
.menubar.help add command -label "Help" -accelerator F1 -command ::orbilane::show_help
.menubar.help add command -label "About" -command ::orbilane::show_about
.menubar add cascade -label "File" -menu .menubar.file
.menubar add cascade -label "Export" -menu .menubar.export
.menubar add cascade -label "Help" -menu .menubar.help
. configure -menu .menubar
