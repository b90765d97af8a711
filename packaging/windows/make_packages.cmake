# Run by the windows-packages target (package.cmake): installs the build
# into a clean staging folder, then makes the installer from it with
# makensis and the zip with CMake's own archiver. Both are written under a
# temporary name and renamed at the end, so a failed run leaves no file
# that looks whole.

foreach(var BUILD_DIR STAGE INSTALLER_SCRIPT ICON VERSION SETUP ZIP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "make_packages.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis is missing: apt-get install nsis")
endif()

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${STAGE}"
  --strip RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "Installing into ${STAGE} failed")
endif()

# The installed size, for Apps & features.
file(GLOB_RECURSE staged "${STAGE}/*")
set(bytes 0)
foreach(f ${staged})
  file(SIZE "${f}" size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR size_kb "(${bytes} + 1023) / 1024")

# makensis wants Windows separators in the paths it reads files from.
execute_process(COMMAND ${MAKENSIS} -V2 -WX -NOCD
  "-DVERSION=${VERSION}" "-DSTAGE=${STAGE}" "-DOUTFILE=${SETUP}.part"
  "-DICON=${ICON}" "-DSIZE_KB=${size_kb}" "${INSTALLER_SCRIPT}"
  RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${SETUP}.part")
  message(FATAL_ERROR "makensis failed")
endif()
file(RENAME "${SETUP}.part" "${SETUP}")

get_filename_component(top "${STAGE}" NAME)
get_filename_component(parent "${STAGE}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}.part" --format=zip "${top}"
  WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${ZIP}.part")
  message(FATAL_ERROR "Making ${ZIP} failed")
endif()
file(RENAME "${ZIP}.part" "${ZIP}")
file(SIZE "${SETUP}" setup_size)
file(SIZE "${ZIP}" zip_size)
message(STATUS "Wrote ${SETUP} (${setup_size} bytes) and ${ZIP} (${zip_size} bytes)")
