#!/bin/sh
# Checks that the include graph of src/, sim/ and tools/ has no cycle between
# folders and no upward edge: a file includes another folder's headers only
# when its CMake target links that folder's library (directly, or through
# the PUBLIC links of what it links). The allowed edges are read from each
# folder's CMakeLists.txt, so they cannot go stale. Prints the folder graph
# on success; prints each offending include and cycle and exits non-zero on
# failure. The check itself is scripts/check_layers.py (needs python3).
set -eu
cd "$(dirname "$0")/.."
exec python3 scripts/check_layers.py
