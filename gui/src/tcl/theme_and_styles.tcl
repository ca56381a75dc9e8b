
set names [ttk::style theme names]
if {"xpnative" in $names} {
  ttk::style theme use xpnative
} elseif {"winnative" in $names} {
  ttk::style theme use winnative
}
unset names
ttk::style configure Header.TFrame -background #0b2237
ttk::style configure HeaderTitle.TLabel -background #0b2237 -foreground white -font {{Segoe UI} 18 bold}
ttk::style configure HeaderSub.TLabel -background #0b2237 -foreground #c7e5ee -font {{Segoe UI} 9}
ttk::style configure StatValue.TLabel -font {{Segoe UI} 15 bold} -foreground #105c77
ttk::style configure StatLabel.TLabel -foreground #5e6d79
ttk::style configure Treeview.Heading -font {{Segoe UI} 9 bold}
# The heading that the keyboard has chosen (or the pointer is over) stands out
# as the selected row does.
ttk::style map Treeview.Heading -background {active #1f5f8b} -foreground {active white}
ttk::style configure Status.TLabel -padding [::orbilane::px 8 5] -foreground #334b5d
# A scale that has the keyboard shows the theme's focus ring, as buttons do;
# the themes drawn by Tk itself leave the ring out of a scale's layout.
foreach orient {Horizontal Vertical} {
  set layout [ttk::style layout $orient.TScale]
  if {[string first focus $layout] < 0} {
    ttk::style layout $orient.TScale [list Scale.focus -sticky nswe -children $layout]
  }
}
unset orient layout
# Themes drawn by Tk itself give their check boxes and arrows in pixels.
foreach {style option} {
  TCheckbutton -indicatordiameter TSpinbox -arrowsize TScrollbar -arrowsize
} {
  set figure [ttk::style lookup $style $option]
  if {[string is integer -strict $figure]} {
    ttk::style configure $style $option [::orbilane::px $figure]
  }
}
unset style option figure
