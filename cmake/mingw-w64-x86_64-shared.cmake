# SPDX-License-Identifier: GPL-3.0-or-later
# The same cross-compiler as mingw-w64-x86_64.cmake, for programs and libraries that use Qt's DLLs:
# those are linked against the compiler's runtime DLLs (libstdc++, libgcc_s, libwinpthread), and a
# program that carried its own static copy of them beside Qt's would have two C++ runtimes, whose
# exceptions and heaps do not mix. Such a program ships the three runtime DLLs beside it instead.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
