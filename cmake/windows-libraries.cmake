# The libraries of the Windows build as imported targets: ICU's common
# library (static, stub data), minizip (static), zlib from MinGW, {fmt}
# header-only and Tcl/Tk 8.6 as DLLs. ORBILANE_WINDOWS_DEPS is the folder
# that scripts/lib/windows-deps.sh fills.
if(NOT ORBILANE_WINDOWS_DEPS OR NOT EXISTS ${ORBILANE_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "ORBILANE_WINDOWS_DEPS must name the built Windows libraries; "
                      "scripts/build-windows builds them")
endif()
set(deps ${ORBILANE_WINDOWS_DEPS})

add_library(ICU::uc STATIC IMPORTED GLOBAL)
set_target_properties(ICU::uc PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libsicuuc.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
  INTERFACE_LINK_LIBRARIES "${deps}/lib/libsicudt.a;advapi32")

# zlib linked in, not zlib1.dll beside the programs.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_library(PkgConfig::MINIZIP STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::MINIZIP PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libminizip.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

# Only the {fmt} headers, not the Linux include folder they live in.
set(fmt_include ${CMAKE_BINARY_DIR}/fmt-include)
file(COPY /usr/include/fmt DESTINATION ${fmt_include})
add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${fmt_include}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

add_library(orbilane_tk INTERFACE)
# SYSTEM: Tk's own headers (and the X11 ones it brings) are not ours to warn about.
target_include_directories(orbilane_tk SYSTEM INTERFACE ${deps}/include)
target_link_libraries(orbilane_tk INTERFACE ${deps}/lib/libtk86.dll.a ${deps}/lib/libtcl86.dll.a)
set(ORBILANE_TK_TARGET orbilane_tk CACHE INTERNAL "")
# The DLLs (Tcl, Tk and the zlib1.dll that Tcl's DLL links) that go beside
# the programs.
file(GLOB ORBILANE_TK_DLLS ${deps}/bin/*.dll)

# GoogleTest for the test programs, from Debian's sources.
if(ORBILANE_BUILD_TESTS)
  set(gtest_src /usr/src/googletest)
  add_library(orbilane_gtest STATIC
    ${gtest_src}/googletest/src/gtest-all.cc ${gtest_src}/googlemock/src/gmock-all.cc)
  target_include_directories(orbilane_gtest SYSTEM PUBLIC
    ${gtest_src}/googletest/include ${gtest_src}/googlemock/include
    PRIVATE ${gtest_src}/googletest ${gtest_src}/googlemock)
  target_link_libraries(orbilane_gtest PUBLIC Threads::Threads)
  add_library(orbilane_gtest_main STATIC ${gtest_src}/googletest/src/gtest_main.cc)
  target_link_libraries(orbilane_gtest_main PUBLIC orbilane_gtest)
  add_library(GTest::gtest ALIAS orbilane_gtest)
  add_library(GTest::gmock ALIAS orbilane_gtest)
  add_library(GTest::gtest_main ALIAS orbilane_gtest_main)
endif()

# Tcl/Tk's DLLs and script libraries beside the programs of the build, where
# the programs look for them (lib/tcl8.6 and lib/tk8.6 next to the program).
add_custom_target(orbilane_tcl_runtime
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORBILANE_TK_DLLS} ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${deps}/lib/tcl8.6 ${CMAKE_BINARY_DIR}/bin/lib/tcl8.6
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${deps}/lib/tk8.6 ${CMAKE_BINARY_DIR}/bin/lib/tk8.6
  # Tcl's modules (msgcat, which Tk's dialogs use).
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${deps}/lib/tcl8 ${CMAKE_BINARY_DIR}/bin/lib/tcl8
  COMMENT "Copying Tcl/Tk beside the executables"
  VERBATIM)

# nlohmann/json for the tests, header-only like {fmt}.
set(json_include ${CMAKE_BINARY_DIR}/json-include)
file(COPY /usr/include/nlohmann DESTINATION ${json_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${json_include})
