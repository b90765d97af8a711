#!/bin/bash
# Builds the nivar-wizard .deb from a configured and built build folder into a
# temporary folder, checks its control fields and contents with dpkg-deb and
# the whole package with lintian, unpacks it (dpkg-deb -x, never installed),
# runs the unpacked programs and checks its manual pages, desktop entry,
# AppStream metadata, copyright file, changelog and udev rule.
#
# usage: package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION CMAKE
#   VERSION: the project's version, which the package, its changelog, its
#   manual pages and the programs' --version must all carry.
set -u

cpack=$1 build=$2 source=$3 version=$4 cmake=$5
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
skip() { echo "SKIP: $*"; }

# cpack finds the programs' library packages with dpkg-shlibdeps, and picks
# the files to give it with file.
for tool in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "FAIL: ${tool%%:*} is missing (package ${tool#*:}); the package cannot be built"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nivar-package-test.XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- Build ------------------------------------------------------------------
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package (are all programs built? cmake --build $build)"
  exit 1
fi
debs=("$work"/out/nivar-wizard_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  ls -l "$work/out"
  echo "FAIL: expected one nivar-wizard_*.deb"
  exit 1
fi
deb=${debs[0]}
echo "built $(basename "$deb")"

# --- Control fields ---------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = nivar-wizard ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
for name in Version Maintainer Architecture Description; do
  [ -n "$(field "$name")" ] || fail "no $name field"
done
[ "$(field Description | wc -l)" -gt 1 ] || fail "Description has no long text"

# Depends: a comma-separated list; each expected package must be one entry
# (bare or with a version), not a substring of another name.
depends=$(field Depends)
echo "Depends: $depends"
depends_names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
# The font is named by hand; the rest comes from the programs' libraries.
for want in fonts-urw-base35 libc6 libstdc++6 libtcl8.6 libtk8.6 libserialport0 libzip4 \
  libpugixml1v5 libssl3; do
  echo "$depends_names" | grep -qx -- "$want" || fail "Depends lacks $want"
done

# --- Contents ---------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
expected=(
  /usr/bin/nivar-wizard /usr/bin/nivar-demo /usr/bin/nivar-profile /usr/bin/nivar-gateway-sim
  /usr/bin/nivarctl /usr/share/bash-completion/completions/nivarctl
  /usr/share/applications/nivar-wizard.desktop
  /usr/share/metainfo/invalid.nivar.Wizard.metainfo.xml
  /usr/share/man/man1/nivar-wizard.1.gz /usr/share/man/man1/nivar-demo.1.gz
  /usr/share/man/man1/nivar-profile.1.gz /usr/share/man/man1/nivar-gateway-sim.1.gz
  /usr/share/man/man1/nivarctl.1.gz
  /usr/share/doc/nivar-wizard/copyright /usr/share/doc/nivar-wizard/changelog.gz
  /usr/lib/udev/rules.d/70-nivar-gateway.rules
)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/nivar-wizard.png")
done
for path in "${expected[@]}"; do
  grep -qx -- "$path" "$work/contents" || fail "package lacks $path"
done
# Nothing else: a stray install rule (a test program, a static library, a
# header) would show up here.
while read -r path; do
  case $path in
  */) ;;
  *)
    printf '%s\n' "${expected[@]}" | grep -qx -- "$path" || fail "unexpected file in package: $path"
    ;;
  esac
done <"$work/contents"
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print}' |
  grep . && fail "a program is not mode 755"

# --- lintian ----------------------------------------------------------------
# Debian's own checker: no error and no warning. Informational tags are
# printed but may stay.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.out" 2>&1
  status=$?
  grep -v 'running with root privileges' "$work/lintian.out"
  [ "$status" -eq 0 ] || fail "lintian: errors or warnings (exit status $status)"
else
  skip "lintian not installed (package lintian; scripts/test.sh installs it)"
fi

# --- Unpacked ---------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root" || {
  echo "FAIL: dpkg-deb -x"
  exit 1
}
bin=$root/usr/bin

# Every library the programs need is found on this machine.
for program in "$bin"/*; do
  missing=$(ldd "$program" | grep 'not found')
  [ -z "$missing" ] || fail "$(basename "$program"): $missing"
done

run() { # run NAME EXPECTED_STATUS COMMAND...: runs, keeps output in $work/NAME.out
  local name=$1 want=$2
  shift 2
  "$@" >"$work/$name.out" 2>&1
  local got=$?
  if [ "$got" -ne "$want" ]; then
    cat "$work/$name.out"
    fail "$name: exit status $got, expected $want"
    return 1
  fi
}

run profile-help 0 "$bin/nivar-profile" --help &&
  { grep -q '^Usage: nivar-profile compile' "$work/profile-help.out" || fail "nivar-profile --help: no usage"; }
run profile-compile 0 "$bin/nivar-profile" compile "$source/tests/profile/fixtures/boiler.xlsx" \
  -o "$work/tables" && {
  for table in profile.bin language.bin; do
    [ -s "$work/tables/$table" ] || fail "nivar-profile compile wrote no $table"
  done
  grep -q '^profile.bin: [0-9]* rows' "$work/profile-compile.out" || fail "nivar-profile compile: no summary"
}
# A refused workbook: status 1 and nothing written.
run profile-refused 1 "$bin/nivar-profile" compile "$work/contents" -o "$work/refused" &&
  { [ ! -e "$work/refused/profile.bin" ] || fail "a refused workbook left profile.bin"; }
run sim-help 0 "$bin/nivar-gateway-sim" --help &&
  { grep -q -- '--state FILE' "$work/sim-help.out" || fail "nivar-gateway-sim --help: no options"; }
run demo-help 0 "$bin/nivar-demo" --help

# Each tool says its version, the project's, and its --help says how.
for program in nivar-profile nivar-gateway-sim nivar-demo nivarctl; do
  run "$program-version" 0 "$bin/$program" --version || continue
  said=$(cat "$work/$program-version.out")
  [ "$said" = "$program $version" ] || fail "$program --version printed '$said', not '$program $version'"
done
run ctl-help 0 "$bin/nivarctl" --help &&
  { grep -q '^usage: nivarctl' "$work/ctl-help.out" || fail "nivarctl --help: no usage"; }
for help in profile-help sim-help demo-help ctl-help; do
  grep -q -- '--version' "$work/$help.out" || fail "$help does not mention --version"
done

# The companion runs where there is no display: it loads no Tcl or Tk.
if ldd "$bin/nivarctl" | grep -qiE 'lib(tk|tcl)'; then
  fail "nivarctl links Tcl/Tk: $(ldd "$bin/nivarctl" | grep -iE 'lib(tk|tcl)' | tr '\n' ' ')"
fi
# Its bash completion is a script bash reads.
bash -n "$root/usr/share/bash-completion/completions/nivarctl" ||
  fail "nivarctl's bash completion does not parse"

# The simulator serves: its first line is the pty, and SIGTERM ends it cleanly.
mkfifo "$work/sim-out"
"$bin/nivar-gateway-sim" >"$work/sim-out" 2>"$work/sim-err" &
sim_pid=$!
if read -r -t 60 pty <"$work/sim-out" && [ -c "$pty" ]; then
  kill -TERM "$sim_pid"
  wait "$sim_pid"
  status=$?
  sim_pid=
  [ "$status" -eq 0 ] || fail "nivar-gateway-sim ended with $status on SIGTERM"
else
  cat "$work/sim-err"
  fail "nivar-gateway-sim printed no pty path"
fi

# --- Desktop entry ----------------------------------------------------------
desktop=$root/usr/share/applications/nivar-wizard.desktop
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  skip "desktop-file-validate not installed (package desktop-file-utils)"
fi
grep -qx 'Exec=nivar-wizard' "$desktop" || fail "desktop entry does not run nivar-wizard"
grep -qx 'Icon=nivar-wizard' "$desktop" || fail "desktop entry does not name the icon"
grep -qx 'Terminal=false' "$desktop" || fail "desktop entry opens a terminal"

# Icons: PNGs of the size their folder says (IHDR width and height).
for size in 16 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/nivar-wizard.png
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  want=$(printf '89504e470d0a1a0a0000000d49484452%08x%08x' "$size" "$size")
  [ "$header" = "$want" ] || fail "$png is not a ${size}x${size} PNG"
done

# --- AppStream --------------------------------------------------------------
# What software centres list: valid (without fetching anything) together with
# the desktop entry and icons beside it, launching that entry, and naming this
# release.
metainfo=$root/usr/share/metainfo/invalid.nivar.Wizard.metainfo.xml
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || echo "$out" | grep -qE '^ *[EW]: '; then
    echo "$out"
    fail "appstreamcli validate-tree: the AppStream metadata is not valid"
  fi
else
  skip "appstreamcli not installed (package appstream; scripts/test.sh installs it)"
fi
id=$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$metainfo")
[ "$id.metainfo.xml" = "$(basename "$metainfo")" ] || fail "AppStream id '$id' does not match its file name"
launched=$(sed -n 's|^ *<launchable type="desktop-id">\(.*\)</launchable>$|\1|p' "$metainfo")
{ [ -n "$launched" ] && [ -f "$root/usr/share/applications/$launched" ]; } ||
  fail "AppStream launchable '$launched' is not a desktop entry of the package"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "AppStream metadata has no OARS content rating"
shot=$(sed -n 's|^ *<image>.*/\([^/]*\.png\)</image>$|\1|p' "$metainfo")
[ -n "$shot" ] && [ -f "$source/docs/pages/$shot" ] ||
  fail "AppStream screenshot '$shot' is not one of the page pictures"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"/>" "$metainfo" ||
  fail "AppStream metadata does not name release $version with its date"

# --- Manual pages -----------------------------------------------------------
wizard_text=
if command -v man >/dev/null; then
  for page in nivar-wizard nivar-demo nivar-profile nivar-gateway-sim nivarctl; do
    file=$root/usr/share/man/man1/$page.1.gz
    if ! text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>"$work/man.err") ||
      [ -s "$work/man.err" ]; then
      cat "$work/man.err"
      fail "man -l $page"
    fi
    echo "$text" | grep -q "^NAME" || fail "$page manual has no NAME section"
    echo "$text" | grep -q "$page - " || fail "$page manual does not name $page"
    echo "$text" | tail -n 1 | grep -q "nivar-wizard $version " ||
      fail "$page manual's footer does not carry version $version"
    # Every page it refers to comes with the package.
    for ref in $(echo "$text" | grep -o 'nivar-[a-z-]*([0-9])' | sort -u); do
      [ -e "$root/usr/share/man/man1/${ref%(*}.1.gz" ] || fail "$page manual refers to $ref, not in the package"
    done
    [ "$page" = nivar-wizard ] && wizard_text=$text
  done
  # The wizard's page tells where the device rule is: where the package puts it.
  rule_path=$(grep -o '/[^ ]*/70-nivar-gateway.rules' "$work/contents")
  echo "$wizard_text" | grep -qF -- "$rule_path" || fail "nivar-wizard manual does not name $rule_path"
else
  skip "man not installed (package man-db): manual pages not rendered"
fi

# --- Copyright file ---------------------------------------------------------
# Debian's machine-readable format: a header paragraph first; every Files
# paragraph has Copyright and License; every licence it names has its text,
# in the paragraph or in a stand-alone License paragraph.
copyright=$root/usr/share/doc/nivar-wizard/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright file does not start with the format's Format line"
awk '
  function end_paragraph() {
    if (n == 1 && !("Format" in f)) { print "first paragraph has no Format"; bad = 1 }
    if ("Files" in f) {
      files++
      if (!("Copyright" in f)) { print "Files: " f["Files"] ": no Copyright"; bad = 1 }
      if (!("License" in f)) { print "Files: " f["Files"] ": no License"; bad = 1 }
      else if (text) texts[f["License"]] = 1
      else {
        names = f["License"]; gsub(/ (and|or) |, */, "\n", names)
        k = split(names, list, "\n")
        for (i = 1; i <= k; i++) used[list[i]] = 1
      }
    } else if (n > 1 && "License" in f) {
      if (!text) { print "License: " f["License"] ": no text"; bad = 1 }
      texts[f["License"]] = 1
    }
    delete f; text = 0; field = ""
  }
  /^[ \t]*$/ { if (field != "") end_paragraph(); next }
  /^[A-Za-z-]+:/ {
    if (field == "") n++
    field = $0; sub(/:.*/, "", field); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
    f[field] = value; next
  }
  /^[ \t]/ { if (field == "License") text = 1; next }
  { print "line " NR ": not a field or a continuation: " $0; bad = 1 }
  END {
    if (field != "") end_paragraph()
    if (!files) { print "no Files paragraph"; bad = 1 }
    for (name in used) if (!(name in texts)) { print "licence " name " has no text"; bad = 1 }
    exit bad
  }' "$copyright" || fail "copyright file is not in the machine-readable format"
grep -q '^Files: \*$' "$copyright" || fail "copyright file does not cover the whole tree (Files: *)"
grep -q '^ All rights reserved\.' "$copyright" || fail "copyright file does not say: All rights reserved."

# --- Changelog --------------------------------------------------------------
# A native package's changelog: one entry for this version, by the package's
# maintainer, in Debian's format (dpkg-parsechangelog reads it).
changelog_gz=$root/usr/share/doc/nivar-wizard/changelog.gz
if gzip -t "$changelog_gz" 2>/dev/null; then
  gzip -dc "$changelog_gz" >"$work/changelog"
  entry() { dpkg-parsechangelog -l "$work/changelog" -S "$1" 2>>"$work/parsechangelog.err"; }
  [ "$(entry Source)" = nivar-wizard ] || fail "changelog is of '$(entry Source)'"
  [ "$(entry Version)" = "$version" ] || fail "changelog's version is '$(entry Version)', not $version"
  [ "$(entry Distribution)" = unstable ] || fail "changelog's distribution is '$(entry Distribution)'"
  [ "$(entry Maintainer)" = "$(field Maintainer)" ] ||
    fail "changelog is signed by '$(entry Maintainer)', not the package's maintainer"
  [ -n "$(entry Date)" ] || fail "changelog entry has no date"
  if [ -s "$work/parsechangelog.err" ]; then
    cat "$work/parsechangelog.err"
    fail "dpkg-parsechangelog complained about the changelog"
  fi
else
  fail "changelog.gz is not gzip"
fi

# --- Release date -----------------------------------------------------------
# The changelog's date is the same on every build of one tree:
# SOURCE_DATE_EPOCH when set, else the last commit's time, else a fixed date;
# a SOURCE_DATE_EPOCH that is not a number stops the build.
release_date() { # release_date GIT SOURCE_DIR: the changelog date written, or "failed"
  rm -rf "$work/release"
  "$cmake" -DVERSION="$version" -DMAINTAINER="M <m@example.invalid>" -DAPPSTREAM_ID=a.b.C \
    -DSOURCE_DIR="$2" -DGIT="$1" \
    -DCHANGELOG_IN="$source/packaging/debian/changelog.in" -DCHANGELOG_OUT="$work/release/changelog" \
    -DMETAINFO_IN="$source/packaging/nivar-wizard.metainfo.xml.in" \
    -DMETAINFO_OUT="$work/release/metainfo.xml" \
    -P "$source/packaging/release_files.cmake" >/dev/null 2>&1 || {
    echo failed
    return
  }
  sed -n 's/^ -- .*>  //p' "$work/release/changelog"
}
# A work tree whose last commit has a known time.
git=$(command -v git || true)
git_tree=$work/git-tree
if [ -z "$git" ] || ! git init -q "$git_tree" ||
  ! GIT_COMMITTER_DATE="2027-03-04T05:06:07Z" git -C "$git_tree" -c user.name=t \
    -c user.email=t@t.invalid commit -q --allow-empty -m t; then
  skip "git not available: the date from the last commit is not checked"
  git=
fi
# SOURCE_DATE_EPOCH | in the git work tree | the date written
while IFS='|' read -r epoch in_git want; do
  if [ "$in_git" = yes ] && [ -z "$git" ]; then continue; fi
  got=$(
    if [ -n "$epoch" ]; then export SOURCE_DATE_EPOCH=$epoch; else unset SOURCE_DATE_EPOCH; fi
    if [ "$in_git" = yes ]; then release_date "$git" "$git_tree"; else release_date "" "$work"; fi
  )
  [ "$got" = "$want" ] ||
    fail "release date with SOURCE_DATE_EPOCH='$epoch', git: $in_git: '$got', expected '$want'"
done <<'EOF_CASES'
|yes|Thu, 04 Mar 2027 05:06:07 +0000
0|yes|Thu, 01 Jan 1970 00:00:00 +0000
1797370853|no|Tue, 15 Dec 2026 21:40:53 +0000
|no|Tue, 15 Dec 2026 00:00:00 +0000
12ab|yes|failed
EOF_CASES

# --- udev rule --------------------------------------------------------------
rule=$root/usr/lib/udev/rules.d/70-nivar-gateway.rules
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule" || fail "udevadm verify $rule"
else
  skip "udevadm verify not available (systemd 254 or later): checking the rule's lines here"
fi
# Each line is key-operator-"value" pairs joined by commas, with keys udev
# knows; every GOTO has a LABEL further down (udev only jumps forward).
awk '
  BEGIN {
    split("ACTION SUBSYSTEM SUBSYSTEMS KERNEL KERNELS ATTR ATTRS ENV TAG TAGS DRIVER DRIVERS " \
          "GOTO LABEL MODE GROUP OWNER RUN IMPORT", k, " ")
    for (i in k) known[k[i]] = 1
    bad = 0
  }
  /^[ \t]*(#|$)/ { next }
  {
    line = $0
    while (line != "") {
      if (!match(line, /^[A-Z_]+(\{[^}]*\})?(==|!=|\+=|-=|:=|=)"[^"]*"/)) {
        printf "line %d: cannot read \"%s\"\n", NR, line; bad = 1; break
      }
      pair = substr(line, 1, RLENGTH); line = substr(line, RLENGTH + 1)
      key = pair; sub(/[{=!+:-].*/, "", key)
      if (!(key in known)) { printf "line %d: unknown key %s\n", NR, key; bad = 1 }
      value = pair; sub(/^[^"]*"/, "", value); sub(/"$/, "", value)
      if (key == "GOTO") goto_line[value] = NR
      if (key == "LABEL") { if (value in label) { printf "line %d: label %s twice\n", NR, value; bad = 1 }; label[value] = NR }
      if (line != "" && !sub(/^[ \t]*,[ \t]*/, "", line)) {
        printf "line %d: no comma before \"%s\"\n", NR, line; bad = 1; break
      }
    }
  }
  END {
    for (g in goto_line)
      if (!(g in label) || label[g] < goto_line[g]) { printf "GOTO %s has no LABEL after it\n", g; bad = 1 }
    exit bad
  }' "$rule" || fail "udev rule syntax"
# uaccess is carried out by 73-seat-late.rules: the tag must be set before it.
case $(basename "$rule") in
[0-6][0-9]-* | 7[0-2]-*) ;;
*) fail "$(basename "$rule") runs after 73-seat-late.rules, too late for uaccess" ;;
esac
for want in 'ATTRS{idVendor}=="28e9"' 'ATTRS{idVendor}=="0483"' 'TAG+="uaccess"' \
  'ENV{ID_MM_DEVICE_IGNORE}="1"' 'SUBSYSTEM!="tty"' 'ttyACM[0-9]*|ttyUSB[0-9]*'; do
  grep -qF -- "$want" "$rule" || fail "udev rule lacks $want"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
