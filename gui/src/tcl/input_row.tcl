
ttk::labelframe .input -text "Input and analysis" -padding [::orbilane::px 10]
grid .input -row 1 -column 0 -sticky ew -padx [::orbilane::px 12] -pady [::orbilane::px 10 6]
grid columnconfigure .input 1 -weight 1
ttk::label .input.label -text "Folder:"
grid .input.label -row 0 -column 0 -sticky w -padx [::orbilane::px 0 7]
ttk::entry .input.folder -textvariable ::orbilane::folder_var
grid .input.folder -row 0 -column 1 -sticky ew -padx [::orbilane::px 0 7]
