# The installer stub's size budget, in one place: the most bytes the stub may
# take without its payload, the build options of everything linked into it,
# and the report of the bytes left after each link.
#
# In a build (included by the top-level CMakeLists.txt):
#   QZ_STUB_SIZE_LIMIT        the limit in bytes
#   qz_stub_budget(STUB)      gives STUB and every part linked into it their
#                             options, and reports its size after each link
# As a script, for the setup_stub_size test and the report:
#   cmake -DFILE=<stub> [-DREPORT_ONLY=ON] -P stub-budget.cmake
#   fails when FILE is larger than the limit (with REPORT_ONLY it only says so)

# Our own limit, a round 64 KiB.
set(QZ_STUB_SIZE_LIMIT 65536)

if(CMAKE_SCRIPT_MODE_FILE)
  file(SIZE "${FILE}" size)
  math(EXPR left "${QZ_STUB_SIZE_LIMIT} - ${size}")
  get_filename_component(name "${FILE}" NAME)
  if(left LESS 0)
    math(EXPR over "0 - ${left}")
    set(text "${name}: ${size} bytes, ${over} more than the stub's budget of ${QZ_STUB_SIZE_LIMIT}")
    if(REPORT_ONLY)
      message(WARNING "${text}")
    else()
      message(FATAL_ERROR "${text}")
    endif()
  else()
    message(STATUS "${name}: ${size} bytes, ${left} left of the stub's budget of ${QZ_STUB_SIZE_LIMIT}")
  endif()
  return()
endif()

set(QZ_STUB_BUDGET_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Options of the parts. What runs once per entry or once per run is built for
# size; the decoder, the CRC and the packed input, which run per byte, keep
# the build type's optimisation, but for the carry-less CRC, built for size
# too; the decoder's main loop at -O2. Nothing in the stub unwinds (no
# exceptions), so none of it carries unwind tables.
set(QZ_STUB_SMALL_SOURCES
  archive/block_walk.cpp archive/extract.cpp archive/crc32_carryless.cpp
  setup/product.cpp setup/paths.cpp setup/entry_names.cpp setup/languages.cpp
  port/win32/port_win32.cpp)
list(TRANSFORM QZ_STUB_SMALL_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
set(QZ_STUB_LOOP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../decode/lz_window.cpp)
set(QZ_STUB_PER_RUN_PARTS qz_system qz_setup_win32)
set(QZ_STUB_COMMON_OPTIONS -fno-asynchronous-unwind-tables)
# Stripped and linked statically: no DLL beside Windows' own.
set(QZ_STUB_LINK_OPTIONS -s -static)

function(qz_stub_budget stub)
  foreach(part IN LISTS QZ_EXTRACT_PARTS)
    target_compile_options(${part} PRIVATE ${QZ_STUB_COMMON_OPTIONS})
  endforeach()
  set_source_files_properties(${QZ_STUB_SMALL_SOURCES} TARGET_DIRECTORY ${QZ_EXTRACT_PARTS}
                              PROPERTIES COMPILE_OPTIONS -Os)
  set_source_files_properties(${QZ_STUB_LOOP_SOURCES} TARGET_DIRECTORY ${QZ_EXTRACT_PARTS}
                              PROPERTIES COMPILE_OPTIONS -O2)
  foreach(part IN LISTS QZ_STUB_PER_RUN_PARTS ITEMS ${stub})
    target_compile_options(${part} PRIVATE -Os ${QZ_STUB_COMMON_OPTIONS})
  endforeach()
  target_link_options(${stub} PRIVATE ${QZ_STUB_LINK_OPTIONS})
  add_custom_command(TARGET ${stub} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${stub}> -DREPORT_ONLY=ON -P ${QZ_STUB_BUDGET_SCRIPT}
    VERBATIM)
endfunction()
