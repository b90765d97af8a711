# The Windows packages of a cross-build (cmake/mingw-w64-x86_64.cmake): what
# an install holds, and the target that makes the two files an installer
# takes to a laptop, in the build folder:
#   nivar-wizard-<version>-windows-x64-setup.exe   a per-user installer
#                                                  (packaging/windows/installer.nsi)
#   nivar-wizard-<version>-windows-x64.zip         the same folder, to unpack
#                                                  and run where it lands
# `cmake --build <dir> --target windows-packages` makes both.
#
# The folder (the install, and the zip's one top folder):
#   bin\        the programs, tcl86.dll and tk86.dll
#   lib\        Tcl's and Tk's script libraries, where tcl86.dll looks for
#               them (..\lib\tcl8.6 from the DLL)
#   licenses\   the licence of every library the programs carry or load

set(deps "${NIVAR_WINDOWS_DEPS}")

foreach(program nivar-wizard nivarctl nivar-profile nivar-demo nivar-gateway-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  else()
    message(WARNING "${program} is not built, so the Windows packages leave it out")
  endif()
endforeach()
install(FILES "${deps}/bin/tcl86.dll" "${deps}/bin/tk86.dll" DESTINATION bin)
install(DIRECTORY "${deps}/lib/tcl8.6" "${deps}/lib/tk8.6" DESTINATION lib)

# Licences: the project's own copyright file, then for each library the
# copyright file of the Debian package it comes from: the source packages
# built for Windows (windows-deps.sh keeps theirs), and the packages whose
# files go in as they are (MinGW's runtime, zlib) or are compiled in from
# headers (Boost, JSON for Modern C++).
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION licenses
  RENAME nivar-wizard.txt)
foreach(lib tcl8.6 tk8.6 libzip pugixml)
  install(FILES "${deps}/share/licenses/${lib}/copyright" DESTINATION licenses
    RENAME ${lib}.txt)
endforeach()
set(NIVAR_WINDOWS_DOC_LICENSES
  "gcc-mingw-w64-base:gcc-runtime"
  "mingw-w64-common:mingw-w64-runtime"
  "libz-mingw-w64:zlib"
  "libboost1.74-dev:boost"
  "nlohmann-json3-dev:nlohmann-json")
foreach(entry ${NIVAR_WINDOWS_DOC_LICENSES})
  string(REPLACE ":" ";" pair "${entry}")
  list(GET pair 0 package)
  list(GET pair 1 name)
  set(file /usr/share/doc/${package}/copyright)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "No ${file}: the Windows packages need the licence of ${package}")
  endif()
  install(FILES "${file}" DESTINATION licenses RENAME ${name}.txt)
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/licenses.txt.in
  ${PROJECT_BINARY_DIR}/windows/licenses/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/windows/licenses/README.txt DESTINATION licenses)

find_program(NIVAR_MAKENSIS makensis)
set(package_base nivar-wizard-${PROJECT_VERSION}-windows-x64)
add_custom_target(windows-packages
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSTAGE=${PROJECT_BINARY_DIR}/windows/stage/${package_base}
    -DMAKENSIS=${NIVAR_MAKENSIS}
    -DINSTALLER_SCRIPT=${CMAKE_CURRENT_LIST_DIR}/installer.nsi
    -DICON=${NIVAR_WINDOWS_ICON}
    -DVERSION=${PROJECT_VERSION}
    -DSETUP=${PROJECT_BINARY_DIR}/${package_base}-setup.exe
    -DZIP=${PROJECT_BINARY_DIR}/${package_base}.zip
    -P ${CMAKE_CURRENT_LIST_DIR}/make_packages.cmake
  DEPENDS nivar-windows-icon
  COMMENT "Making the Windows installer and zip"
  VERBATIM)
foreach(program nivar-wizard nivarctl nivar-profile nivar-demo nivar-gateway-sim)
  if(TARGET ${program})
    add_dependencies(windows-packages ${program})
  endif()
endforeach()
unset(deps)
