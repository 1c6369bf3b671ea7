# The product's release: 23 February 2004, 12:00 local time. Every entry of
# setup.exe carries it as its time stamp (setup-pack clamps later times to
# SOURCE_DATE_EPOCH and writes MS-DOS local time), so the same product packs
# to the same bytes in any build folder and any time zone.
#
#   QZ_RELEASE_TIME   the release as `date -d` reads it, in local time
#   QZ_RELEASE_EPOCH  the same moment in seconds since 1970, for the time
#                     zone CMake runs in (the zone setup-pack runs in)
#
# Included by the top-level CMakeLists.txt; scripts/release-epoch reads the
# QZ_RELEASE_TIME line below for the scripts, so it keeps this one form.
set(QZ_RELEASE_TIME "2004-02-23 12:00")

execute_process(COMMAND date -d "${QZ_RELEASE_TIME}" +%s
                OUTPUT_VARIABLE QZ_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
