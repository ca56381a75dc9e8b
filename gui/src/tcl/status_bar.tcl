
ttk::frame .status -padding [::orbilane::px 8 4]
grid .status -row 4 -column 0 -sticky ew
grid columnconfigure .status 0 -weight 1
ttk::label .status.text -textvariable ::orbilane::status_var -style Status.TLabel
grid .status.text -row 0 -column 0 -sticky w
ttk::label .status.source -textvariable ::orbilane::source_var -style Status.TLabel
grid .status.source -row 0 -column 1 -sticky e
