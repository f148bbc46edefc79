#!/usr/bin/env bash
# hostile: the hostile-file table (absurd channel counts and rates, chunks claiming more than the
# file holds, headers their samples contradict, damaged FLAC frames and Ogg pages, folders, pipes,
# devices and link loops under audio names) through `open` and `export`. A refused file is refused
# at once with its text and leaves no output; a valid edge opens with the rate, channels and frames
# it states and, when mono or stereo, exports them, the written file's frames counted by sox; one of
# more channels is refused by the export with the chain's text. Also run in the AddressSanitizer
# tree (scripts/sanitize).
# Arguments: the probe, the table's writer (corvane_hostile_files).
set -u
probe=$1
make_files=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; exit 1; }
mkdir "$dir/in" "$dir/out"
table=$("$make_files" "$dir/in") || fail "the hostile files could not be made"
unsupported='error=Could not read the file — unsupported or corrupt.'

count=0
while IFS=$'\t' read -r name expected frames_stated error; do
  count=$((count + 1))
  file="$dir/in/$name"
  # A pipe or a device would block or spin forever: the time limit turns a hang into a failure.
  out=$(timeout 60 "$probe" open "$file" 2>&1)
  status=$?
  [ $status -ne 124 ] || fail "$name: open hung"
  if [ "$expected" = refused ]; then
    [ $status -eq 1 ] || fail "$name: open exited with $status: $out"
    if [ -n "$error" ]; then
      [ "$out" = "error=$error" ] || fail "$name: open said: $out"
    else
      [ "$out" = "$unsupported" ] || fail "$name: open said: $out"
    fi
  else
    [ $status -eq 0 ] || fail "$name: open failed: $out"
    grep -q '^peak=' <<<"$out" || fail "$name: open did not read the samples: $out"
    channels=$(sed -n 's/^channels=//p' <<<"$out")
    rate=$(sed -n 's/^sample_rate=//p' <<<"$out")
    frames=$(sed -n 's/^frames=//p' <<<"$out")
    [ "$frames_stated" = - ] || [ "$frames" = "$frames_stated" ] || fail "$name: open read $frames frames"
  fi

  target="$dir/out/$count.wav"
  out=$(timeout 120 "$probe" export wav "$file" "$target" 2>&1)
  status=$?
  [ $status -ne 124 ] || fail "$name: export hung"
  if [ "$expected" = refused ]; then
    [ $status -eq 1 ] || fail "$name: export exited with $status: $out"
    grep -qx 'success=false' <<<"$out" || fail "$name: export did not fail: $out"
    # Damaged audio is refused by the export with the same text that names where.
    case $error in
      *" is damaged at "*) grep -qxF "error=$error" <<<"$out" || fail "$name: export said: $out" ;;
    esac
    [ -z "$(ls -A "$dir/out")" ] || fail "$name: export left $(ls -A "$dir/out")"
  elif [ "$channels" -gt 2 ]; then
    # The export renders through the chain, which processes mono and stereo: refused, not silent.
    [ $status -eq 1 ] || fail "$name: export of $channels channels exited with $status: $out"
    grep -qxF "error=The chain processes mono or stereo sources; this source has $channels channels." <<<"$out" ||
      fail "$name: export of $channels channels said: $out"
    [ -z "$(ls -A "$dir/out")" ] || fail "$name: export left $(ls -A "$dir/out")"
  else
    [ $status -eq 0 ] || fail "$name: export failed: $out"
    [ "$(soxi -c "$target" 2>/dev/null)" = "$channels" ] || fail "$name: exported channels differ"
    [ "$(soxi -r "$target" 2>/dev/null)" = "$rate" ] || fail "$name: exported rate differs"
    [ "$(soxi -s "$target" 2>/dev/null)" = "$frames" ] || fail "$name: exported $(soxi -s "$target") frames of $frames"
    rm -f "$target"
  fi
done <<<"$table"
[ "$count" -ge 30 ] || fail "only $count hostile files"
echo "hostile ok ($count files)"
