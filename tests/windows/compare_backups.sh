# Compares the backup folder the Linux nivarctl made with the one the
# Windows nivarctl made of the same gateway; sourced by the end-to-end
# scripts, whose check function it calls:
#   compare_backups LINUX_OUT WINDOWS_OUT SCRATCH [LINUX_WHERE WINDOWS_WHERE]
# LINUX_OUT and WINDOWS_OUT are the folders each was given with -o, each to
# hold one backup folder; SCRATCH a folder for the files compared. The two
# must hold the same files with the same bytes, but for times, the
# controllers' packet counters (which count every read of the list, the
# backups' own included), where each was told to put its folder (with the
# separator each system joins a name to it) and, when given, where each
# reached the gateway (a device is named its own way on each system).

compare_backups() {
  cb_lout=$1
  cb_wout=$2
  cb_scratch=$3
  cb_lwhere=${4:-}
  cb_wwhere=${5:-}
  cb_l=$(find "$cb_lout" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  cb_w=$(find "$cb_wout" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  [ -n "$cb_l" ] && [ -n "$cb_w" ]
  check $? "each made one backup folder"
  [ -n "$cb_l" ] && [ -n "$cb_w" ] || return 0
  (cd "$cb_l" && find . -type f | sort) >"$cb_scratch/linux.files"
  (cd "$cb_w" && find . -type f | sort) >"$cb_scratch/windows.files"
  diff -u "$cb_scratch/linux.files" "$cb_scratch/windows.files"
  check $? "the two folders hold the same files"
  cb_times='s/[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?Z?( UTC)?/TIME/g;s/[0-9]{8}T[0-9]{6}Z/TIME/g;s/[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}/TIME/g;s/(packet_(recv|sent)[^0-9]{1,8})[0-9]+/\1N/g'
  cb_lsed="s#$cb_lout/#OUT/#g"
  cb_wsed="s#$cb_wout\\\\\\\\#OUT/#g;s#$cb_wout\\\\#OUT/#g"
  if [ -n "$cb_lwhere" ]; then
    cb_lsed="$cb_lsed;s#$cb_lwhere#WHERE#g"
    cb_wsed="$cb_wsed;s#$cb_wwhere#WHERE#g"
  fi
  cb_same=0
  while read -r cb_f; do
    [ -f "$cb_w/$cb_f" ] || continue
    cmp -s "$cb_l/$cb_f" "$cb_w/$cb_f" && continue
    sed -E "$cb_times" "$cb_l/$cb_f" | sed "$cb_lsed" >"$cb_scratch/a"
    sed -E "$cb_times" "$cb_w/$cb_f" | sed "$cb_wsed" >"$cb_scratch/b"
    if ! cmp -s "$cb_scratch/a" "$cb_scratch/b"; then
      echo "  $cb_f differs:"
      diff "$cb_scratch/a" "$cb_scratch/b" | head -n 6 | cut -c 1-300 | sed 's/^/    /'
      cb_same=1
    fi
  done <"$cb_scratch/linux.files"
  check $cb_same "the same contents, times aside"
}
