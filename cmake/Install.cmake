# Installation layout and the Linux packages (CPack DEB and TGZ).
#
# Linux: the program in bin/, its window module in lib/orbilane/ (loaded as
# ../lib/orbilane from the program's folder), its resource folder
# (web_template/, assets/) in share/orbilane/, where the program looks for it
# as ../share/orbilane from its own folder; besides that the manual page,
# desktop entry, icons, bash completion and the licence texts. Windows keeps
# the resource folder and the module beside the program.

include(GNUInstallDirs)

set(ORBILANE_PACKAGE_NAME orbilane)
set(ORBILANE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${ORBILANE_PACKAGE_NAME})
set(ORBILANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${ORBILANE_PACKAGE_NAME})

install(TARGETS orbilane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orbilane_gui_module LIBRARY DESTINATION ${ORBILANE_GUI_MODULE_DIR})

if(WIN32)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/web_template ${PROJECT_SOURCE_DIR}/assets
          DESTINATION ${CMAKE_INSTALL_BINDIR} PATTERN ".keep" EXCLUDE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.md
          DESTINATION .)
  return()
endif()

# The program finds its resources and its window module only at one place
# each relative to itself.
cmake_path(RELATIVE_PATH ORBILANE_DATA_DIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
           OUTPUT_VARIABLE _orbilane_data_from_bin)
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}"
   OR NOT _orbilane_data_from_bin STREQUAL "../share/orbilane")
  message(WARNING "The installed program looks for its resources in ../share/orbilane "
                  "beside bin/; with CMAKE_INSTALL_BINDIR=${CMAKE_INSTALL_BINDIR} and "
                  "CMAKE_INSTALL_DATADIR=${CMAKE_INSTALL_DATADIR} it will not find them.")
endif()
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
  message(WARNING "The installed program looks for its window module in "
                  "../${ORBILANE_GUI_MODULE_DIR} from its folder; with "
                  "CMAKE_INSTALL_BINDIR=${CMAKE_INSTALL_BINDIR} it will not find it.")
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/web_template ${PROJECT_SOURCE_DIR}/assets
        DESTINATION ${ORBILANE_DATA_DIR} PATTERN ".keep" EXCLUDE)

# Debian ships manual pages compressed; gzip -n keeps the archive reproducible.
find_program(ORBILANE_GZIP gzip)
# The page names the version of project(VERSION).
configure_file(${PROJECT_SOURCE_DIR}/docs/orbilane.1.in ${CMAKE_BINARY_DIR}/orbilane.1 @ONLY)
set(_orbilane_manual ${CMAKE_BINARY_DIR}/orbilane.1)
if(ORBILANE_GZIP)
  set(_orbilane_manual_gz ${CMAKE_BINARY_DIR}/orbilane.1.gz)
  add_custom_command(
    OUTPUT ${_orbilane_manual_gz}
    COMMAND ${ORBILANE_GZIP} -9 -n -c ${_orbilane_manual} > ${_orbilane_manual_gz}
    DEPENDS ${_orbilane_manual}
    COMMENT "Compressing the manual page")
  add_custom_target(orbilane_manual ALL DEPENDS ${_orbilane_manual_gz})
  set(_orbilane_manual ${_orbilane_manual_gz})
endif()
install(FILES ${_orbilane_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/orbilane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN ITEMS 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/orbilane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME orbilane.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME orbilane.svg)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/orbilane.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orbilane)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${ORBILANE_DOC_DIR})

# ------------------------------------------------------------------ CPack
set(ORBILANE_PACKAGE_MAINTAINER "The Orbilane authors <orbilane@example.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME ${ORBILANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The Orbilane authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "motion and position-angle limits for asteroid searches")
set(CPACK_PACKAGE_DESCRIPTION
    "Orbilane reads the Known Objects CSV that Tycho exports for a field, groups\n"
    "the objects by whole magnitude, and states for every cumulative magnitude\n"
    "limit the motion range and the position-angle interval that hold all\n"
    "objects up to that limit, rounded outward, the angle taken as the smallest\n"
    "interval on the circle.\n"
    "\n"
    "It writes the result as JSON, text, CSV, XML, OpenDocument spreadsheet,\n"
    "XLS and one self-contained HTML page, and has a console command and a\n"
    "Tk window over the same analysis.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_PACKAGE_NAME ${ORBILANE_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORBILANE_PACKAGE_MAINTAINER})
# Dependencies come from the libraries the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window opens the page in the desktop's browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The archive unpacks into one folder holding bin/ and share/.
set(CPACK_ARCHIVE_FILE_NAME "orbilane-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_ARCHIVE_FILE_NAME})

include(CPack)
