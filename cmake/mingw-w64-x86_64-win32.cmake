# Cross toolchain for the shipped images (setup.exe and the single-file installer): x86-64
# Windows with Debian's MinGW-w64 in its win32 thread model, whose C++ runtime sits on the
# system's own threads and locks, so that no thread emulation library is linked into a
# program that starts no thread. The tests use the POSIX flavour (mingw-w64-x86_64.cmake):
# GoogleTest needs its std::thread and std::mutex, which GCC 12's win32 model lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
