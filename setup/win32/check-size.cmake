# Fails when a file is larger than a limit: the stub must stay at most 100 KiB
# without its payload.
#
#   cmake -DFILE=<path> -DLIMIT=<bytes> -P check-size.cmake
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE}: ${size} bytes, more than ${LIMIT}")
endif()
message(STATUS "${FILE}: ${size} bytes (limit ${LIMIT})")
