# Windows resources for the programs: the wizard's icon, the version from
# project(), and the application manifest (Windows 10, common controls 6,
# per-monitor DPI awareness). nivar_windows_resources(target description)
# adds them to a program; on other systems it does nothing.
#
# The icon is drawn at build time as on Linux (packaging/make_icon.cc), by a
# build of the drawer for the machine that builds (a cross build cannot run
# the Windows one), and icotool (Debian's icoutils) puts the sizes in one
# .ico file; no binary image is kept in the tree.

set(NIVAR_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  enable_language(RC)
  find_program(NIVAR_ICOTOOL icotool)
  if(NOT NIVAR_ICOTOOL)
    message(FATAL_ERROR "icotool is needed for the programs' icon: apt-get install icoutils")
  endif()
  find_program(NIVAR_HOST_CXX NAMES c++ g++ REQUIRED)
  set(icon_dir ${PROJECT_BINARY_DIR}/windows/icon)
  set(host_drawer ${icon_dir}/nivar-make-icon-host)
  add_custom_command(OUTPUT ${host_drawer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${NIVAR_HOST_CXX} -std=c++17 -O2 -o ${host_drawer}
      ${PROJECT_SOURCE_DIR}/packaging/make_icon.cc -lz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/make_icon.cc
    COMMENT "Building the icon drawer for this machine"
    VERBATIM)
  # The sizes Windows looks for; the largest goes in as PNG (-r), as
  # Windows Vista and later read it.
  set(NIVAR_ICO_SIZES 16 24 32 48 64 128)
  set(ico_pngs)
  foreach(size ${NIVAR_ICO_SIZES})
    list(APPEND ico_pngs ${icon_dir}/nivar-wizard-${size}.png)
  endforeach()
  set(NIVAR_WINDOWS_ICON ${icon_dir}/nivar-wizard.ico)
  add_custom_command(OUTPUT ${NIVAR_WINDOWS_ICON}
    COMMAND ${host_drawer} ${icon_dir} ${NIVAR_ICO_SIZES} 256
    COMMAND ${NIVAR_ICOTOOL} -c -o ${NIVAR_WINDOWS_ICON} ${ico_pngs}
      -r ${icon_dir}/nivar-wizard-256.png
    DEPENDS ${host_drawer}
    COMMENT "Drawing the programs' Windows icon"
    VERBATIM)
  add_custom_target(nivar-windows-icon DEPENDS ${NIVAR_WINDOWS_ICON})
endif()

function(nivar_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(NIVAR_RC_NAME ${target})
  set(NIVAR_RC_DESCRIPTION ${description})
  set(NIVAR_RC_VERSION_DOTS
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(NIVAR_RC_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(NIVAR_RC_ICON ${NIVAR_WINDOWS_ICON})
  set(NIVAR_RC_MANIFEST ${out}/${target}.manifest)
  configure_file(${NIVAR_WINDOWS_DIR}/program.manifest.in ${NIVAR_RC_MANIFEST} @ONLY)
  configure_file(${NIVAR_WINDOWS_DIR}/program.rc.in ${out}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${out}/${target}.rc)
  set_source_files_properties(${out}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${NIVAR_WINDOWS_ICON};${NIVAR_RC_MANIFEST}")
  add_dependencies(${target} nivar-windows-icon)
endfunction()
