# Windows resources of a program or DLL: version information from the
# project's version and the copyright line of LICENSE; for a program also
# the icon drawn from the logo and the application manifest.
# Usage: orbilane_windows_resources(TARGET DESCRIPTION)
# Included once, from the top folder, so that every folder can use it.
include_guard(GLOBAL)

enable_language(RC)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ORBILANE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT ORBILANE_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line starting with \"Copyright \"")
endif()

find_program(ORBILANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ORBILANE_ICOTOOL icotool REQUIRED)

set(ORBILANE_ICON ${CMAKE_BINARY_DIR}/resources/orbilane.ico)
set(ORBILANE_MANIFEST ${CMAKE_BINARY_DIR}/resources/orbilane.manifest)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  set(png ${CMAKE_BINARY_DIR}/resources/logo-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${ORBILANE_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
            ${PROJECT_SOURCE_DIR}/assets/logo.svg -o ${png}
    DEPENDS ${PROJECT_SOURCE_DIR}/assets/logo.svg VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
# The 256 px image is stored as PNG, as Windows expects; the others as bitmaps.
list(REMOVE_AT icon_pngs -1)
add_custom_command(OUTPUT ${ORBILANE_ICON}
  COMMAND ${ORBILANE_ICOTOOL} --create --output=${ORBILANE_ICON} ${icon_pngs}
          --raw=${CMAKE_BINARY_DIR}/resources/logo-256.png
  DEPENDS ${icon_pngs} ${CMAKE_BINARY_DIR}/resources/logo-256.png VERBATIM)
add_custom_target(orbilane_icon DEPENDS ${ORBILANE_ICON})
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/orbilane.manifest ${ORBILANE_MANIFEST} @ONLY)

function(orbilane_windows_resources target description)
  get_target_property(ORBILANE_RC_NAME ${target} OUTPUT_NAME)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(ORBILANE_RC_PROGRAM 1)
    set(ORBILANE_RC_FILE_TYPE VFT_APP)
    set(ORBILANE_RC_FILE_NAME ${ORBILANE_RC_NAME}.exe)
  else()
    set(ORBILANE_RC_PROGRAM 0)
    set(ORBILANE_RC_FILE_TYPE VFT_DLL)
    set(ORBILANE_RC_FILE_NAME ${ORBILANE_RC_NAME}.dll)
  endif()
  set(ORBILANE_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/resources/${ORBILANE_RC_NAME}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/orbilane.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The target may live in another folder than the caller.
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS "${ORBILANE_ICON};${ORBILANE_MANIFEST}")
  add_dependencies(${target} orbilane_icon)
endfunction()
