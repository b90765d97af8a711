# Writes the two files that carry the release's version and date: the Debian
# changelog and the AppStream metadata. The build runs this script every time
# so that the date follows the last commit; configure_file rewrites a file only
# when its text changes, so nothing after it is rebuilt for nothing.
#
# The date is the same on every build of one tree, so that two builds make the
# same package: SOURCE_DATE_EPOCH when the packager sets it, else the time of
# the last commit when the tree is a git work tree, else a fixed date (a tree
# without git history, such as an unpacked tarball).
#
# Set with -D: VERSION, MAINTAINER, APPSTREAM_ID, SOURCE_DIR, GIT (empty
# without git), CHANGELOG_IN, CHANGELOG_OUT, METAINFO_IN, METAINFO_OUT.
cmake_minimum_required(VERSION 3.25)

# With neither, the day the project began (2026-12-15 00:00 UTC): any fixed
# date keeps two builds alike.
set(fixed_epoch 1797292800)

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a number of seconds")
  endif()
else()
  set(epoch "")
  if(GIT)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%ct
      RESULT_VARIABLE status OUTPUT_VARIABLE commit_time ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(epoch ${commit_time})
    endif()
  endif()
  if(epoch STREQUAL "")
    set(epoch ${fixed_epoch})
  endif()
endif()

# string(TIMESTAMP) formats SOURCE_DATE_EPOCH instead of the clock when it is
# set, which makes it a formatter for any moment.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP RELEASE_DATE "%Y-%m-%d" UTC)

configure_file("${CHANGELOG_IN}" "${CHANGELOG_OUT}" @ONLY)
configure_file("${METAINFO_IN}" "${METAINFO_OUT}" @ONLY)
