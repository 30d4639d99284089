# Checks the built setup.exe: size, imports, DLL search, manifest and version resource.
cmake_minimum_required(VERSION 3.25)
# The download every user pays first: at most 224 KB. The single-file installer, which
# carries the programs too (NO_SIZE_BOUND), gets every other check.
file(SIZE ${EXE} bytes)
message(STATUS "setup.exe is ${bytes} bytes")
if(bytes GREATER 229376 AND NOT NO_SIZE_BOUND)
  message(FATAL_ERROR "setup.exe is ${bytes} bytes, more than 229376 (224 KB)")
endif()

# The toolchain's own runtime, whole: no thread emulation library linked in, and no POSIX
# thread call defined anywhere in the image (its link map lists every symbol it keeps).
if(MAP)
  file(READ ${MAP} map)
  if(map MATCHES "libwinpthread")
    message(FATAL_ERROR "setup.exe links winpthread (${MAP})")
  endif()
  string(REGEX MATCH "[ \t](pthread_[a-z_]+)\n" defined "${map}")
  if(defined)
    message(FATAL_ERROR "setup.exe defines ${CMAKE_MATCH_1} (${MAP})")
  endif()
endif()

# Fails when setup.exe imports user32 (it is bound at the first dialog) or any DLL that is
# not part of Windows itself, or no longer limits its DLL search to the system folder.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
set(allowed "KERNEL32.dll;msvcrt.dll;ADVAPI32.dll")
foreach(line IN LISTS names)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  message(STATUS "imports ${dll}")
  if(NOT dll IN_LIST allowed)
    message(FATAL_ERROR "setup.exe imports ${dll}")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()

# Marked to run from swap: the loader copies it whole before it runs it from a removable
# or network drive (scripts/run_from_swap.py sets the bits after the link).
foreach(bit "copy to swap file if on removable media" "copy to swap file if on network media")
  string(FIND "${dump}" "\t${bit}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "setup.exe is not marked: ${bit}")
  endif()
endforeach()

# The header checksum made again after those bits were set: the one its bytes give.
find_program(PYTHON3 python3 REQUIRED)
execute_process(COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/scripts/pe_checksum.py ${EXE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${said}")
endif()
message(STATUS "${said}")

# The DLL search limited to the system folder at start: without the call the import goes.
if(NOT dump MATCHES "[ \t]SetDefaultDllDirectories\n")
  message(FATAL_ERROR "setup.exe does not call SetDefaultDllDirectories")
endif()

# The embedded manifest: never elevated, Windows 10/11, themed controls, long paths.
file(STRINGS ${EXE} manifest REGEX "requestedExecutionLevel|supportedOS|Common-Controls|longPathAware")
foreach(want "level=\"asInvoker\"" "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"
        "Microsoft.Windows.Common-Controls" "longPathAware")
  string(FIND "${manifest}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manifest lacks ${want}")
  endif()
endforeach()

# The version resource (UTF-16 text).
file(STRINGS ${EXE} version ENCODING UTF-16LE REGEX "Vessik Meter")
foreach(want "Vessik Meter" "Vessik Meter Setup")
  list(FIND version "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the version resource lacks \"${want}\"")
  endif()
endforeach()
