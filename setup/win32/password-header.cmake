# Writes the archive password into a header for the stub, scrambled so that
# it does not stand in the executable as plain text (strings, a hex viewer).
# This keeps casual eyes out, nothing more: the stub must open its own payload
# without asking, so it carries everything needed to unscramble it.
#
#   cmake -DPASSWORD_FILE=<file or empty> -DOUTPUT=<header> -P password-header.cmake
#
# The password is the file's first line without its line end (1 to 127
# bytes, as setup-pack reads it). Nothing here prints it.
set(bytes "")
set(count 0)
if(PASSWORD_FILE)
  file(READ "${PASSWORD_FILE}" content HEX)
  string(LENGTH "${content}" hex_length)
  set(position 0)
  while(position LESS hex_length)
    string(SUBSTRING "${content}" ${position} 2 byte)
    if(byte STREQUAL "0a")
      break()
    endif()
    list(APPEND bytes ${byte})
    math(EXPR position "${position} + 2")
  endwhile()
  list(LENGTH bytes count)
  if(count GREATER 0)
    list(GET bytes -1 last)
    if(last STREQUAL "0d")
      list(REMOVE_AT bytes -1)
    endif()
  endif()
  list(LENGTH bytes count)
  if(count EQUAL 0 OR count GREATER 127)
    message(FATAL_ERROR "QZ_PASSWORD_FILE: the first line must hold 1 to 127 bytes")
  endif()
endif()

# Byte i is stored XORed with (0xA7 + 0x3D * i) & 0xFF; archive_password.cpp
# undoes it with the same formula.
set(body "")
set(index 0)
foreach(byte IN LISTS bytes)
  math(EXPR stored "(0x${byte} ^ (0xA7 + 0x3D * ${index})) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND body "${stored}, ")
  math(EXPR index "${index} + 1")
endforeach()
if(count EQUAL 0)
  set(body "0")
endif()

set(text "// Generated from QZ_PASSWORD_FILE by password-header.cmake; never commit.\n")
string(APPEND text "enum { kScrambledPasswordLength = ${count} };\n")
string(APPEND text "static const unsigned char kScrambledPassword[] = {${body}};\n")
# Rewrite only on change, so that an unchanged password rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
