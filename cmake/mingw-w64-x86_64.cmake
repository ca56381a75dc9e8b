# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX thread
# model, which carries std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORBILANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORBILANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORBILANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORBILANE_MINGW_TRIPLET}-windres)

# Libraries and headers come from MinGW's own root and from the folder of
# the cross-built libraries (ORBILANE_WINDOWS_DEPS), never from the Linux
# system.
set(CMAKE_FIND_ROOT_PATH /usr/${ORBILANE_MINGW_TRIPLET} ${ORBILANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ and GCC runtimes and winpthreads are linked in, so the programs
# need no MinGW DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the Windows test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-run)
