# The libraries of a Windows cross-build (see mingw-w64-x86_64.cmake), as the
# same targets the Linux build gets from find_package and pkg-config, so the
# folders' CMakeLists.txt link them alike:
#   Boost::headers, nlohmann_json::nlohmann_json
#       Debian's own headers from the build machine: they serve any target.
#       /usr/include itself holds Linux's C library headers, so it never goes
#       on the include path; a folder in the build tree links to the two
#       header trees alone.
#   PkgConfig::TCLTK, PkgConfig::LIBZIP
#       from NIVAR_WINDOWS_DEPS (scripts/windows-deps.sh builds it): Tcl's
#       win build writes no .pc files, and the static libzip needs its
#       Windows system libraries named. (The serial port needs no library
#       on Windows: src/link talks to it through Win32.)
# pugixml and GoogleTest install CMake packages there, which find_package
# finds through the toolchain's root path.

set(deps "${NIVAR_WINDOWS_DEPS}")
if(NOT deps OR NOT EXISTS "${deps}/lib")
  message(FATAL_ERROR "No Windows libraries in '${deps}': run scripts/windows-deps.sh, or "
    "point -DNIVAR_WINDOWS_DEPS at the folder it assembled")
endif()
message(STATUS "Windows libraries from ${deps}")

# --- headers shared with the Linux build ---
set(NIVAR_HOST_INCLUDE_DIR /usr/include CACHE PATH
  "Where the build machine keeps the Boost and nlohmann/json headers")
set(host_headers "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(tree boost nlohmann)
  if(NOT IS_DIRECTORY "${NIVAR_HOST_INCLUDE_DIR}/${tree}")
    message(FATAL_ERROR "No ${NIVAR_HOST_INCLUDE_DIR}/${tree} (apt-get install libboost-dev nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK "${NIVAR_HOST_INCLUDE_DIR}/${tree}" "${host_headers}/${tree}" SYMBOLIC)
endforeach()

file(STRINGS "${host_headers}/boost/version.hpp" boost_version_line REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX MATCH "[0-9]+" boost_version "${boost_version_line}")
if(boost_version LESS 107400)
  message(FATAL_ERROR "Boost ${boost_version} is older than 1.74")
endif()
add_library(Boost::headers INTERFACE IMPORTED)
# Asio's sockets.
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${host_headers}"
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${host_headers}")

# --- Tcl/Tk: the DLLs and their import libraries ---
foreach(lib tcl tk)
  set(dll "${deps}/bin/${lib}86.dll")
  set(implib "${deps}/lib/lib${lib}86.dll.a")
  if(NOT EXISTS "${dll}" OR NOT EXISTS "${implib}")
    message(FATAL_ERROR "No ${lib}86.dll with its import library in ${deps}: run scripts/windows-deps.sh")
  endif()
  add_library(nivar::${lib} SHARED IMPORTED)
  set_target_properties(nivar::${lib} PROPERTIES
    IMPORTED_LOCATION "${dll}"
    IMPORTED_IMPLIB "${implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include")
endforeach()
add_library(PkgConfig::TCLTK INTERFACE IMPORTED)
set_target_properties(PkgConfig::TCLTK PROPERTIES INTERFACE_LINK_LIBRARIES "nivar::tk;nivar::tcl")
# Where tcl86.dll looks for its script library: ../lib/tcl8.6 from the DLL's
# folder (and Tk beside it). A Windows install keeps that layout.
set(NIVAR_TCL_LIBRARY_DIR "${deps}/lib/tcl8.6")
set(NIVAR_TK_LIBRARY_DIR "${deps}/lib/tk8.6")

# --- libzip, static, over the MinGW zlib ---
find_package(ZLIB REQUIRED)
find_library(NIVAR_LIBZIP_LIBRARY NAMES libzip.a zip PATHS "${deps}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "${NIVAR_LIBZIP_LIBRARY};ZLIB::ZLIB;advapi32")

unset(deps)
