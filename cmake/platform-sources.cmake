# Platform code lives in files named *_posix.cpp and *_win32.cpp; a folder's
# glob keeps the ones for the platform being built and drops the others.
function(orbilane_platform_sources out_var folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
