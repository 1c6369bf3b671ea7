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

# 0x19000: the shipped setup file has its archive at this offset, directly
# behind its stub, so a stub of up to this size keeps the shipped layout. The
# installer's scan would find the archive as far on as file offset 250,005,
# but that is the reader's reach, not a layout any setup file was shipped in.
set(QZ_STUB_SIZE_LIMIT 102400)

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

# Options of the parts, by how often their code runs in an install.
#   per byte   every part of the extraction core (QZ_EXTRACT_PARTS, archive/):
#              the decoder, the cipher, the checksums, packed input and output
#              and the stored copy, and with them the walk, the run, the path
#              rules and the port; at -O2, the level the rest of the project
#              builds at, as -Os costs the decoder and the copy speed
#   per run    the system records, the dialog and install sequence, the entry
#              point: built for size, as their speed is not felt
# Nothing in the stub unwinds (no exceptions), so none of it carries unwind
# tables.
set(QZ_STUB_PER_RUN_PARTS qz_system qz_setup_win32)
set(QZ_STUB_COMMON_OPTIONS -fno-asynchronous-unwind-tables)
set(QZ_STUB_PER_BYTE_OPTIONS -O2)
set(QZ_STUB_PER_RUN_OPTIONS -Os)
# Stripped and linked statically: no DLL beside Windows' own.
set(QZ_STUB_LINK_OPTIONS -s -static)

function(qz_stub_budget stub)
  foreach(part IN LISTS QZ_EXTRACT_PARTS)
    target_compile_options(${part} PRIVATE ${QZ_STUB_COMMON_OPTIONS} ${QZ_STUB_PER_BYTE_OPTIONS})
  endforeach()
  foreach(part IN LISTS QZ_STUB_PER_RUN_PARTS ITEMS ${stub})
    target_compile_options(${part} PRIVATE ${QZ_STUB_COMMON_OPTIONS} ${QZ_STUB_PER_RUN_OPTIONS})
  endforeach()
  target_link_options(${stub} PRIVATE ${QZ_STUB_LINK_OPTIONS})
  add_custom_command(TARGET ${stub} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${stub}> -DREPORT_ONLY=ON -P ${QZ_STUB_BUDGET_SCRIPT}
    VERBATIM)
endfunction()
