# Cross-build for 64-bit Windows 10 and later with Debian's MinGW-w64 (the
# POSIX-threads flavour, which std::thread and std::mutex need):
#
#   scripts/windows-deps.sh        # Tcl/Tk, libzip, pugixml, ... for Windows
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# scripts/build-windows.sh does both. The libraries Debian has only for Linux
# come from NIVAR_WINDOWS_DEPS (a -D option or the environment; by default the
# folder windows-deps.sh assembles in its cache). The C runtime, libstdc++ and
# winpthread are linked statically, so a program needs no MinGW DLL next to
# it; Tcl and Tk stay DLLs, as they ship on Windows. ctest runs the .exe files
# through wine (scripts/windows-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NIVAR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NIVAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIVAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NIVAR_MINGW_TRIPLET}-windres)

# Where the Windows libraries are. A toolchain file is read again for every
# try_compile, which sees only the variables listed below, so the folder is
# settled here once and handed on.
set(NIVAR_MINGW_SYSROOT /usr/${NIVAR_MINGW_TRIPLET})
if(NOT NIVAR_WINDOWS_DEPS)
  if(DEFINED ENV{NIVAR_WINDOWS_DEPS})
    set(NIVAR_WINDOWS_DEPS "$ENV{NIVAR_WINDOWS_DEPS}")
  elseif(DEFINED ENV{NIVAR_WINDOWS_CACHE})
    set(NIVAR_WINDOWS_DEPS "$ENV{NIVAR_WINDOWS_CACHE}/root")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(NIVAR_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/nivar-windows/root")
  else()
    set(NIVAR_WINDOWS_DEPS "$ENV{HOME}/.cache/nivar-windows/root")
  endif()
endif()
set(NIVAR_WINDOWS_DEPS "${NIVAR_WINDOWS_DEPS}" CACHE PATH
  "Prefix with the Windows builds of Tcl/Tk, libserialport, libzip, pugixml and GoogleTest")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIVAR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${NIVAR_MINGW_SYSROOT} ${NIVAR_WINDOWS_DEPS})
# Programs (ninja, wine, gzip) come from the build machine; libraries,
# headers and CMake packages only from the Windows folders above, never from
# the machine's own /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config, if anything asks it, reads only the Windows .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${NIVAR_WINDOWS_DEPS}/lib/pkgconfig:${NIVAR_MINGW_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Windows 10 is the oldest target: the SDK headers then declare what it has.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# No libgcc_s_seh-1.dll, libstdc++-6.dll or libwinpthread-1.dll to ship:
# -static takes the .a of every library that has one (the Windows system
# libraries are import libraries either way; Tcl and Tk are named by their
# import libraries' full paths, so they stay DLLs).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# FindZLIB names the import library (zlib1.dll) unless asked for the .a.
set(ZLIB_USE_STATIC_LIBS ON)

# ctest (and gtest_discover_tests) run the programs through wine, in a wine
# prefix of its own outside the clone, with the DLLs from the deps folder on
# the program's path.
get_filename_component(NIVAR_TOOLCHAIN_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${NIVAR_TOOLCHAIN_SOURCE_DIR}/scripts/windows-run.sh --deps ${NIVAR_WINDOWS_DEPS} --)
