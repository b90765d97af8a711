# Sourced by setup.sh, test.sh and fuzz.sh: when ccache is installed, every
# build of these scripts compiles through it, so that a second build of the
# same sources on this machine (another clone, the sanitizer builds of an
# unchanged tree, CI after a session) takes a fraction of the first. The cache
# lives outside the clone (ccache's own folder, ~/.cache/ccache); paths under
# the clone are hashed relative to it, so clones in other folders share it.
# A plain cmake build, as a packager runs it, does not use it.
# Sets CACHE_ARGS to the cmake options that turn it on, or off (a build
# folder configured while ccache was there must not ask for it once it is
# gone); CCACHE_DISABLE=1 leaves it off.
CACHE_ARGS="-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER="
if [ -z "${CCACHE_DISABLE:-}" ] && command -v ccache >/dev/null 2>&1; then
  CCACHE_BASEDIR=$(pwd)
  # Debugging information names the folder it was built in; the tests'
  # line tables need no exact folder, so a cached object from another clone
  # serves as well.
  CCACHE_NOHASHDIR=1
  export CCACHE_BASEDIR CCACHE_NOHASHDIR
  CACHE_ARGS="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
