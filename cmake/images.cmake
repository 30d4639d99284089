# The shipped images: setup.exe, and with the add-on's two programs given, the single-file
# installer that carries them. Included by the top-level CMakeLists.txt in a tree without
# tests, built with cmake/mingw-w64-x86_64-win32.cmake.

# The win32 thread model: its C++ runtime uses the system's own locks and thread-local
# storage. The POSIX model would link winpthread's thread emulation into the image.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -v ERROR_VARIABLE compiler_about OUTPUT_QUIET)
if(NOT compiler_about MATCHES "Thread model: win32")
  message(FATAL_ERROR "the shipped images are built by the win32 thread model's compiler "
                      "(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-win32.cmake), not by "
                      "${CMAKE_CXX_COMPILER}")
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)

# The program's own sources beyond setup_core, shared by the plain setup and the bundle.
set(VESSIK_SETUP_SOURCES ${PROJECT_SOURCE_DIR}/cmd/setup/main.cpp
  ${PROJECT_SOURCE_DIR}/cmd/setup/library_throws.cpp)

# An image linked as setup is, and marked to be copied to swap before it runs, so that a
# USB stick or network share that goes away part-way cannot take pages of it along.
function(vessik_image target)
  target_link_libraries(${target} PRIVATE setup_core)
  target_compile_options(${target} PRIVATE -Oz)
  # The link optimises the whole program (CMAKE_INTERPROCEDURAL_OPTIMIZATION) for size, as one
  # partition: GCC 12 crashes (an internal compiler error) in its default partitioning.
  target_link_options(${target} PRIVATE -municode -Oz -flto-partition=one
    $<$<CONFIG:Release>:-s>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/run_from_swap.py
            $<TARGET_FILE:${target}>
    VERBATIM)
  # A step after the link is no input of it: without this, a changed script would mark
  # nothing again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${PROJECT_SOURCE_DIR}/scripts/run_from_swap.py)
endfunction()

add_executable(setup ${VESSIK_SETUP_SOURCES} ${CMAKE_CURRENT_BINARY_DIR}/setup.rc)
vessik_image(setup)
# What the linker keeps, and from where: setup.map in this tree.
target_link_options(setup PRIVATE -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/setup.map)

# A program linked as setup is, with what the next ordinary line of C++ may bring: a
# function-local static with a dynamic initializer, and an exception caught on the way.
# The tests run it.
add_executable(toolchain_probe ${PROJECT_SOURCE_DIR}/tests/cmd/setup/toolchain_probe.cpp
  ${PROJECT_SOURCE_DIR}/cmd/setup/library_throws.cpp)
vessik_image(toolchain_probe)

# The time a single-file installer takes to decode and check its payload (bench/installer).
add_executable(payload_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/payload_bench.cpp)
target_link_libraries(payload_bench PRIVATE vessik_payload)
target_link_options(payload_bench PRIVATE -municode)

# A setup that carries the add-on's two programs in its own image, so that a signature
# covers them, and installs them from there: the single-file installer. They travel as one
# payload (scripts/pack_payload.py: LZMA streams after a branch filter, and their index), as
# two resources; the resource script includes setup's own.
option(VESSIK_PAYLOAD_STORED "The single-file installer's payload stored, not compressed (to measure)" OFF)
function(vessik_setup_bundle target widget meter)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(stored)
  if(VESSIK_PAYLOAD_STORED)
    set(stored --stored)
  endif()
  add_custom_command(OUTPUT ${out}.payload ${out}.index
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/pack_payload.py
            --payload ${out}.payload --index ${out}.index ${stored}
            vessik-widget.exe=${widget} vessik-meter.exe=${meter}
    DEPENDS ${widget} ${meter} ${PROJECT_SOURCE_DIR}/scripts/pack_payload.py
    COMMENT "Packing the programs into the payload of ${target}"
    VERBATIM)
  set(rc ${out}.rc)
  file(GENERATE OUTPUT ${rc} CONTENT "#include \"${PROJECT_BINARY_DIR}/setup.rc\"
vessik-payload RCDATA \"${out}.payload\"
vessik-index RCDATA \"${out}.index\"
")
  # The resource compiler follows includes, not the files a resource names.
  set_source_files_properties(${rc} PROPERTIES GENERATED TRUE
    OBJECT_DEPENDS "${PROJECT_BINARY_DIR}/setup.rc;${out}.payload;${out}.index")
  add_executable(${target} ${VESSIK_SETUP_SOURCES} ${rc} ${out}.payload ${out}.index)
  vessik_image(${target})
endfunction()

# The release's installer (scripts/release): both files or neither.
set(VESSIK_BUNDLE_WIDGET "" CACHE FILEPATH "vessik-widget.exe for the single-file installer")
set(VESSIK_BUNDLE_METER "" CACHE FILEPATH "vessik-meter.exe for the single-file installer")
if(VESSIK_BUNDLE_WIDGET OR VESSIK_BUNDLE_METER)
  if(NOT VESSIK_BUNDLE_WIDGET OR NOT VESSIK_BUNDLE_METER)
    message(FATAL_ERROR "VESSIK_BUNDLE_WIDGET and VESSIK_BUNDLE_METER go together")
  endif()
  vessik_setup_bundle(setup_bundle "${VESSIK_BUNDLE_WIDGET}" "${VESSIK_BUNDLE_METER}")
  set_target_properties(setup_bundle PROPERTIES OUTPUT_NAME vessik-meter-setup)
  # The values the package manifests take from the program, as JSON, where the release
  # script reads them.
  function(vessik_json_string out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
  endfunction()
  vessik_json_string(version "${VESSIK_VERSION}")
  vessik_json_string(publisher "${VESSIK_PUBLISHER}")
  vessik_json_string(name "${VESSIK_PRODUCT_NAME}")
  vessik_json_string(code "${VESSIK_PRODUCT_CODE}")
  file(WRITE ${CMAKE_BINARY_DIR}/release-values.json "{\"version\": ${version}, \
\"publisher\": ${publisher}, \"productName\": ${name}, \"productCode\": ${code}}\n")
endif()
