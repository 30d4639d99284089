# Cross toolchain for the shipped images (setup.exe and the single-file installer): x86-64
# Windows with Debian's MinGW-w64 in its win32 thread model, whose C++ runtime sits on the
# system's own threads and locks, so that no thread emulation library is linked into a
# program that starts no thread. The tests use the POSIX flavour (mingw-w64-x86_64.cmake):
# GoogleTest needs its std::thread and std::mutex, which GCC 12's win32 model lacks.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
