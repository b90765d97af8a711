#!/bin/sh
# Builds, for the Windows cross-build, the libraries that Debian packages only
# for Linux, from Debian's own source packages (apt-get source), with
# Debian's MinGW-w64 compilers:
#   tcl8.6, tk8.6     their win/ builds: tcl86.dll and tk86.dll, with the
#                     script libraries in lib/tcl8.6 and lib/tk8.6
#   libzip            static, over the MinGW zlib (libz-mingw-w64-dev); no
#                     encryption, bzip2 or lzma
#   pugixml           static
#   googletest        from the installed googletest package's /usr/src
# The machine's apt configuration is left as it is: its "deb" entries are
# copied as "deb-src" into a folder of the cache, and apt runs with its lists
# and downloads there too.
#
# Everything lives in a cache outside the clone: $NIVAR_WINDOWS_CACHE,
# by default ${XDG_CACHE_HOME:-~/.cache}/nivar-windows:
#   src/NAME_VERSION/        the fetched source package
#   prefix/NAME-VERSION-rN/  one library's build, done when its .built exists
#   root/                    all of them together: what the toolchain file
#                            uses (NIVAR_WINDOWS_DEPS) and what ships
#   manifest                 the builds root/ was made of
# A later run whose manifest's builds are all there stops at once, without
# asking apt anything. NIVAR_WINDOWS_DEPS_REFRESH=1 asks apt for the current
# source versions again and builds what changed. NIVAR_WINDOWS_DEPS_SKIP
# names source packages to do without (space-separated), for an archive that
# cannot serve one.
# Runs as any user who can write the cache; no root needed.
set -eu
cd "$(dirname "$0")/.."
SOURCE_DIR=$(pwd)

CACHE=${NIVAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nivar-windows}
ROOT=$CACHE/root
TRIPLET=x86_64-w64-mingw32
SYSROOT=/usr/$TRIPLET
CC_WIN=$TRIPLET-gcc-posix
TOOLCHAIN=$SOURCE_DIR/cmake/mingw-w64-x86_64.cmake
JOBS=$(nproc)
# The source packages, in build order (Tk needs Tcl). A recipe number goes
# into every build's name: raise it when a build's steps change, and the next
# run rebuilds.
# libserialport is not among them: the Windows build talks to the serial
# port through Win32 itself (src/link/*_win32.cc).
PACKAGES="tcl8.6 tk8.6 libzip pugixml"
RECIPE=2

say() { echo "windows-deps: $*"; }
die() {
  echo "windows-deps: error: $*" >&2
  exit 1
}

# googletest is built from the installed package, so its version is known
# without apt.
gtest_version() {
  dpkg-query -W -f='${Version}' googletest 2>/dev/null || true
}

# Quick check: the builds of the last run are all there.
if [ -z "${NIVAR_WINDOWS_DEPS_REFRESH:-}" ] && [ -f "$CACHE/manifest" ] &&
  [ -f "$ROOT/.manifest" ] && cmp -s "$CACHE/manifest" "$ROOT/.manifest"; then
  complete=yes
  while read -r key; do
    [ -f "$CACHE/prefix/$key/.built" ] || complete=no
  done <"$CACHE/manifest"
  gv=$(gtest_version)
  grep -qx "googletest-$gv-r$RECIPE" "$CACHE/manifest" || complete=no
  [ "${NIVAR_WINDOWS_DEPS_SKIP:-}" = "$(cat "$CACHE/skipped" 2>/dev/null)" ] || complete=no
  if [ $complete = yes ]; then
    say "all $(wc -l <"$CACHE/manifest") libraries are built; nothing to do ($ROOT)"
    exit 0
  fi
fi

# What the builds need.
missing=""
for tool in $CC_WIN $TRIPLET-g++-posix $TRIPLET-windres $TRIPLET-ar cmake ninja make \
  apt-get apt-cache apt-config dpkg-source dpkg-query; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -z "$missing" ] || die "missing programs:$missing (scripts/build-windows.sh installs them)"
[ -f "$SYSROOT/lib/libz.a" ] && [ -f "$SYSROOT/include/zlib.h" ] ||
  die "no MinGW zlib in $SYSROOT (apt-get install libz-mingw-w64-dev)"
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  die "no /usr/src/googletest (apt-get install googletest)"
GTEST_VERSION=$(gtest_version)
[ -n "$GTEST_VERSION" ] || die "cannot tell the googletest package's version"

mkdir -p "$CACHE/src" "$CACHE/prefix" "$CACHE/build"
say "cache: $CACHE"

# --- apt, on the machine's own sources but with state of its own ----------
APT=$CACHE/apt
rm -rf "$APT/sources.list.d"
mkdir -p "$APT/sources.list.d" "$APT/lists/partial" "$APT/cache/archives/partial"
SL=/etc/apt/sources.list
SP=/etc/apt/sources.list.d/
eval "$(apt-config shell SL Dir::Etc::SourceList/f SP Dir::Etc::SourceParts/d)"

# deb822 files: every stanza that fetches binaries ("Types: deb") is copied
# to fetch sources; stanzas that already list deb-src keep their Types.
for f in "$SP"*.sources; do
  [ -f "$f" ] || continue
  awk '
    /^Types:/ {
      has_src = 0; out = "Types:"
      for (i = 2; i <= NF; i++) if ($i == "deb-src") has_src = 1
      for (i = 2; i <= NF; i++) {
        t = $i
        if (t == "deb") { if (has_src) continue; t = "deb-src" }
        out = out " " t
      }
      print out; next
    }
    { print }' "$f" >"$APT/sources.list.d/$(basename "$f")"
done
# One-line files: each "deb" line becomes a "deb-src" line.
for f in "$SL" "$SP"*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$APT/sources.list.d/$(basename "$f" .list)-src.list"
done
grep -qs -e '^Types:.*deb-src' -e '^deb-src' "$APT/sources.list.d/"* ||
  die "the machine's apt configuration ($SL, $SP) names no Debian archive to take sources from"

APT_OPTS="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$APT/sources.list.d
  -o Dir::State::Lists=$APT/lists -o Dir::Cache=$APT/cache"
# As root apt hands downloads to its _apt user, who cannot write a home
# folder's cache; the cache is ours, so root downloads itself.
[ "$(id -u)" -ne 0 ] || APT_OPTS="$APT_OPTS -o APT::Sandbox::User=root"

say "reading the source package lists of the machine's Debian archives"
# shellcheck disable=SC2086
apt-get $APT_OPTS -q update >"$APT/update.log" 2>&1 || {
  cat "$APT/update.log" >&2
  die "apt-get update for the source lists failed (log above)"
}

# The newest version of a source package in those lists.
source_version() {
  # shellcheck disable=SC2086
  apt-cache $APT_OPTS showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | {
    best=""
    while read -r v; do
      if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    echo "$best"
  }
}

# fetch NAME VERSION: the source package's files in src/NAME_VERSION/.
fetch() {
  dir=$CACHE/src/${1}_$2
  if [ -f "$dir/.fetched" ]; then
    say "$1 $2: source already fetched"
    return 0
  fi
  say "$1 $2: fetching the source package"
  rm -rf "$dir.part"
  mkdir -p "$dir.part"
  # shellcheck disable=SC2086
  if ! (cd "$dir.part" && apt-get $APT_OPTS -q source --download-only "$1=$2") >"$CACHE/src/${1}.log" 2>&1; then
    cat "$CACHE/src/${1}.log" >&2
    rm -rf "$dir.part"
    die "could not fetch the source of $1 $2 (apt's words above); to build the others without it, set NIVAR_WINDOWS_DEPS_SKIP=$1"
  fi
  touch "$dir.part/.fetched"
  rm -rf "$dir"
  mv "$dir.part" "$dir"
}

# unpack NAME VERSION DEST: the source tree, with Debian's patches applied.
unpack() {
  rm -rf "$3"
  dpkg-source -q -x "$CACHE/src/${1}_$2/"*.dsc "$3" >/dev/null 2>&1 ||
    die "could not unpack $1 $2 into $3"
}

# --- the builds ------------------------------------------------------------
# Each build_NAME gets the unpacked source in $tree, a scratch folder in
# $work and installs into $prefix.

build_tcl8_6() {
  # Tk's build reads Tcl's private headers from Tcl's source tree (named in
  # tclConfig.sh), so the tree stays in the cache beside the source package.
  mkdir -p "$work/win"
  cd "$work/win"
  "$tree/win/configure" --host=$TRIPLET --prefix="$prefix" --enable-64bit --enable-threads \
    --enable-shared CC=$CC_WIN >configure.log 2>&1 || {
    tail -30 configure.log >&2
    die "tcl8.6: configure failed (log: $work/win/configure.log)"
  }
  # Zlib comes from the MinGW sysroot, linked into tcl86.dll, rather than
  # the prebuilt zlib1.dll that Tcl's own tree carries.
  sed -i "s|\${ZLIB_DIR_NATIVE}/win64/libz.dll.a|$SYSROOT/lib/libz.a|" Makefile
  make -j"$JOBS" ZLIB_DLL_FILE= binaries libraries >make.log 2>&1 || {
    tail -30 make.log >&2
    die "tcl8.6: build failed (log: $work/win/make.log)"
  }
  make ZLIB_DLL_FILE= install-binaries install-libraries >install.log 2>&1 || {
    tail -30 install.log >&2
    die "tcl8.6: install failed (log: $work/win/install.log)"
  }
}

build_tk8_6() {
  tcl_config=$(ls "$CACHE"/prefix/tcl8.6-*/lib/tclConfig.sh 2>/dev/null | tail -1)
  [ -n "$tcl_config" ] || die "tk8.6 needs Tcl's build first"
  # shellcheck disable=SC1090
  tcl_src=$(. "$tcl_config" && echo "$TCL_SRC_DIR")
  [ -f "$tcl_src/generic/tclInt.h" ] || die "tk8.6: Tcl's source tree $tcl_src is gone; remove $(dirname "$(dirname "$tcl_config")") and run again"
  mkdir -p "$work/win"
  cd "$work/win"
  "$tree/win/configure" --host=$TRIPLET --prefix="$prefix" --enable-64bit --enable-threads \
    --enable-shared --with-tcl="$(dirname "$tcl_config")" CC=$CC_WIN >configure.log 2>&1 || {
    tail -30 configure.log >&2
    die "tk8.6: configure failed (log: $work/win/configure.log)"
  }
  make -j"$JOBS" binaries libraries >make.log 2>&1 || {
    tail -30 make.log >&2
    die "tk8.6: build failed (log: $work/win/make.log)"
  }
  make install-binaries install-libraries >install.log 2>&1 || {
    tail -30 install.log >&2
    die "tk8.6: install failed (log: $work/win/install.log)"
  }
}

# cmake_build SOURCE OPTIONS...: a static Release build with the toolchain.
cmake_build() {
  src=$1
  shift
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DNIVAR_WINDOWS_DEPS="$ROOT" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$work.configure.log" 2>&1 || {
    tail -30 "$work.configure.log" >&2
    die "$name: configure failed (log: $work.configure.log)"
  }
  cmake --build "$work" -j"$JOBS" >"$work.build.log" 2>&1 &&
    cmake --install "$work" >"$work.install.log" 2>&1 || {
    tail -30 "$work.build.log" >&2
    die "$name: build failed (log: $work.build.log)"
  }
}

build_libzip() {
  cmake_build "$tree" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_pugixml() {
  cmake_build "$tree" -DPUGIXML_BUILD_TESTS=OFF
}

build_googletest() {
  cmake_build /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# build NAME VERSION: prefix/NAME-VERSION-rN, unless it is already there.
build() {
  name=$1
  key=$1-$2-r$RECIPE
  prefix=$CACHE/prefix/$key
  echo "$key" >>"$CACHE/manifest.part"
  if [ -f "$prefix/.built" ]; then
    say "$name $2: already built"
    return 0
  fi
  started=$(date +%s)
  work=$CACHE/build/$key
  rm -rf "$prefix" "$work" "$work".*.log
  if [ "$name" = googletest ]; then
    tree=/usr/src/googletest
  else
    tree=$CACHE/src/${name}_$2/tree
    [ -d "$tree" ] || unpack "$name" "$2" "$tree"
  fi
  say "$name $2: building with $JOBS jobs"
  "build_$(echo "$name" | tr . _)"
  cd "$SOURCE_DIR"
  # What the Windows packages ship of a library carries its licence: the
  # source package's own copyright file, as Debian ships it.
  if [ "$name" != googletest ]; then
    mkdir -p "$prefix/share/licenses/$name"
    cp "$tree/debian/copyright" "$prefix/share/licenses/$name/copyright"
  fi
  printf 'package %s\nversion %s\nrecipe %s\nbuilt %s\n' "$name" "$2" "$RECIPE" \
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$prefix/.built"
  rm -rf "$work" "$work".*.log
  # Only Tcl's tree is needed again (by Tk's build).
  [ "$name" = tcl8.6 ] || [ "$name" = googletest ] || rm -rf "$tree"
  say "$name $2: built in $(($(date +%s) - started)) s"
}

# All sources first, so that one that cannot be had stops the run before
# any build.
wanted=""
for pkg in $PACKAGES; do
  case " ${NIVAR_WINDOWS_DEPS_SKIP:-} " in
    *" $pkg "*)
      say "$pkg: left out, as NIVAR_WINDOWS_DEPS_SKIP asks; what needs it will not build for Windows"
      continue
      ;;
  esac
  version=$(source_version "$pkg")
  [ -n "$version" ] || die "no source package $pkg in the machine's Debian archives"
  fetch "$pkg" "$version"
  wanted="$wanted $pkg=$version"
done

rm -f "$CACHE/manifest.part"
for item in $wanted; do
  build "${item%%=*}" "${item#*=}"
done
build googletest "$GTEST_VERSION"

# root/: every build's files in one prefix, the layout a Windows install
# has (bin/ with the DLLs, lib/tcl8.6 and lib/tk8.6 beside it).
if [ -f "$ROOT/.manifest" ] && cmp -s "$CACHE/manifest.part" "$ROOT/.manifest"; then
  say "root already holds these builds"
else
  say "assembling $ROOT"
  rm -rf "$ROOT.part"
  mkdir -p "$ROOT.part"
  while read -r key; do
    cp -a "$CACHE/prefix/$key/." "$ROOT.part/"
  done <"$CACHE/manifest.part"
  rm -f "$ROOT.part/.built"
  cp "$CACHE/manifest.part" "$ROOT.part/.manifest"
  rm -rf "$ROOT"
  mv "$ROOT.part" "$ROOT"
fi
mv "$CACHE/manifest.part" "$CACHE/manifest"
printf '%s\n' "${NIVAR_WINDOWS_DEPS_SKIP:-}" >"$CACHE/skipped"
# Builds of versions no longer current are left for a cache clean-up by hand.
say "done: $(wc -l <"$CACHE/manifest") libraries in $ROOT ($(du -sh "$CACHE" | cut -f1) cache)"
