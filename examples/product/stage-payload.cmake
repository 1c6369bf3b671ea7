# Stages the sample product: the data files, the built programs and DLLs, the
# uninstaller's list of installed files, and the entry order for setup-pack.
#
#   cmake -DDATA_DIR=... -DSTAGE_DIR=... -DBUILT_FILES=a;b -DORDER_FILE=... -P stage-payload.cmake
#
# The folder is made anew each time, so a data file removed from the sources
# does not linger in the setup.

cmake_policy(VERSION 3.25)

file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR})
file(COPY ${DATA_DIR}/ DESTINATION ${STAGE_DIR})
foreach(built IN LISTS BUILT_FILES)
  file(COPY ${built} DESTINATION ${STAGE_DIR})
endforeach()

# UnInst.lst: what UnInst.exe removes. Every staged file except the
# uninstaller and its list (a running program cannot delete itself; the list
# goes last on its own) and POLAPAK.SET, which holds the user's settings and
# stays. QZPX.INI is not in the payload: the setup writes it, so it goes too.
file(GLOB_RECURSE staged RELATIVE ${STAGE_DIR} ${STAGE_DIR}/*)
list(APPEND staged QZPX.INI)
list(SORT staged CASE INSENSITIVE)
set(listed "; Files of QZ Polaxenor that UnInst.exe removes, relative to its folder.\r\n")
foreach(name IN LISTS staged)
  if(name STREQUAL "UnInst.exe" OR name STREQUAL "POLAPAK.SET")
    continue()
  endif()
  string(REPLACE "/" "\\" windows_name "${name}")
  string(APPEND listed "${windows_name}\r\n")
endforeach()
file(WRITE ${STAGE_DIR}/UnInst.lst "${listed}")

# The entry order: the companion file QZPX and the main program first, as in
# the shipped payload, then the rest in name order (letters folded to lower
# case, as setup-pack orders by default).
file(GLOB_RECURSE staged RELATIVE ${STAGE_DIR} ${STAGE_DIR}/*)
list(SORT staged CASE INSENSITIVE)
set(first QZPX QZPX.EXE)
set(order "")
foreach(name IN LISTS first)
  if(name IN_LIST staged)
    string(APPEND order "${name}\n")
  endif()
endforeach()
foreach(name IN LISTS staged)
  if(NOT name IN_LIST first)
    string(APPEND order "${name}\n")
  endif()
endforeach()
file(WRITE ${ORDER_FILE} "${order}")
