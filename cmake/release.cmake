# The product's release: 23 February 2004, 12:00 local time. Every entry of
# setup.exe carries it as its time stamp (setup-pack clamps later times to
# SOURCE_DATE_EPOCH and writes MS-DOS local time), so the same product packs
# to the same bytes in any build folder and any time zone.
#
#   QZ_RELEASE_TIME   the release as `date -d` reads it, in local time
#
# The moment it stands for depends on the zone, so it is worked out where
# setup-pack runs, at build time (scripts/release-epoch --run), not here: a
# build may run in another zone than the one it was configured in.
# Included by the top-level CMakeLists.txt; scripts/release-epoch reads the
# QZ_RELEASE_TIME line below, so it keeps this one form.
set(QZ_RELEASE_TIME "2004-02-23 12:00")
