
namespace eval ::orbilane {}
proc ::orbilane::px {args} {
  if {$::orbilane::scale == 1} { return $args }
  set scaled {}
  foreach pixels $args { lappend scaled [expr {round($pixels * $::orbilane::scale)}] }
  return $scaled
}
