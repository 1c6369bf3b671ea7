# The product's release: 23 February 2004, 12:00. Every entry of setup.exe
# carries it as its time stamp: setup-pack clamps later times to
# SOURCE_DATE_EPOCH and, with it set, writes every MS-DOS time stamp as UTC,
# so the same product packs to the same bytes in any build folder and any
# time zone, and the installed files show 12:00 wherever they are installed.
#
#   QZ_RELEASE_TIME   the release as `date -u -d` reads it, a UTC time
#   QZ_RELEASE_EPOCH  the same moment in seconds since 1970
#
# Included by the top-level CMakeLists.txt; scripts/release-epoch reads the
# QZ_RELEASE_TIME line below for the scripts, so it keeps this one form.
set(QZ_RELEASE_TIME "2004-02-23 12:00")

# The product's version, the one place it is written: the dialog's banner
# (setup/product.cpp), the version information of setup.exe
# (resources/setup.rc) and the tools' --version read it from the generated
# header product_version.h. MAJOR.MINOR, as the banner shows it.
set(QZ_PRODUCT_VERSION "3.85")

execute_process(COMMAND date -u -d "${QZ_RELEASE_TIME}" +%s
                OUTPUT_VARIABLE QZ_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

string(REPLACE "." ";" QZ_PRODUCT_VERSION_PARTS "${QZ_PRODUCT_VERSION}")
list(GET QZ_PRODUCT_VERSION_PARTS 0 QZ_PRODUCT_VERSION_MAJOR)
list(GET QZ_PRODUCT_VERSION_PARTS 1 QZ_PRODUCT_VERSION_MINOR)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_version.h.in ${CMAKE_BINARY_DIR}/generated/product_version.h @ONLY)
