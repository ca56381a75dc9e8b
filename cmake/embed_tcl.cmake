# Writes one Tcl file of the window as a C++ header: its bytes, unchanged,
# as a character array named after the file. The window's layout is edited
# as Tcl, and a change to it rebuilds what uses it.
#   cmake -DINPUT=gui/src/tcl/menus.tcl -DOUTPUT=tcl/menus.hpp -P embed_tcl.cmake
file(READ "${INPUT}" content HEX)
get_filename_component(name "${INPUT}" NAME_WE)
get_filename_component(source "${INPUT}" NAME)
# Sixteen bytes a line, each as a character literal: no delimiter or length
# limit of a string literal can cut the script.
string(REPEAT "[0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n    " content "${content}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " content "${content}")
string(REGEX REPLACE " +\n" "\n" content "${content}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from gui/src/tcl/${source} by cmake/embed_tcl.cmake: edit the Tcl file.\n"
  "#pragma once\n\n"
  "namespace orbilane::gui::tcl {\n\n"
  "inline constexpr char ${name}[] = {\n    ${content}'\\0'};\n\n"
  "}  // namespace orbilane::gui::tcl\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
