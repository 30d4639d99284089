# Cross toolchain of the tests: x86-64 Windows with Debian's MinGW-w64 (POSIX threads
# flavour, which GoogleTest needs), and Wine to run what it builds. The shipped images are
# built with mingw-w64-x86_64-win32.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)

# Test executables run under Wine. Wine maps the shared user data page at a fixed address
# as each process starts; with the kernel's address randomization something else is now and
# then already there, and the start fails ("failed to map the shared user data: c0000018",
# CreateProcess error 1359: about 1 in 7,000 starts on a loaded machine). So the tests run
# Wine with randomization off (setarch -R) where the kernel allows it; WINE_LAUNCHER is
# that prefix, also for the scripts that start Wine themselves.
find_program(WINE_PROGRAM wine REQUIRED)
find_program(SETARCH_PROGRAM setarch)
set(WINE_LAUNCHER)
if(SETARCH_PROGRAM)
  execute_process(COMMAND ${SETARCH_PROGRAM} -R true RESULT_VARIABLE setarch_status
                  OUTPUT_QUIET ERROR_QUIET)
  if(setarch_status EQUAL 0)
    set(WINE_LAUNCHER ${SETARCH_PROGRAM} -R)
  endif()
endif()
if(NOT WINE_LAUNCHER)
  message(WARNING "setarch -R is not allowed here: a Wine test may now and then fail to "
                  "start a process")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_LAUNCHER} ${WINE_PROGRAM})
