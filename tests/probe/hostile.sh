#!/usr/bin/env bash
# hostile: the hostile-file table (absurd channel counts and rates, chunks claiming more than the
# file holds, folders, pipes and devices under audio names) through `open` and `export`. A refused
# file is refused at once with the usual text and leaves no output; a valid edge opens and exports
# with the rate and channels it states. Also run in the AddressSanitizer tree (scripts/sanitize).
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
while IFS=$'\t' read -r name expected; do
  count=$((count + 1))
  file="$dir/in/$name"
  # A pipe or a device would block or spin forever: the time limit turns a hang into a failure.
  out=$(timeout 60 "$probe" open "$file" 2>&1)
  status=$?
  [ $status -ne 124 ] || fail "$name: open hung"
  if [ "$expected" = refused ]; then
    [ $status -eq 1 ] || fail "$name: open exited with $status: $out"
    [ "$out" = "$unsupported" ] || fail "$name: open said: $out"
  else
    [ $status -eq 0 ] || fail "$name: open failed: $out"
    grep -q '^peak=' <<<"$out" || fail "$name: open did not read the samples: $out"
    channels=$(sed -n 's/^channels=//p' <<<"$out")
    rate=$(sed -n 's/^sample_rate=//p' <<<"$out")
  fi

  # The export renders through the processor, which takes mono and stereo.
  [ "$expected" = refused ] || [ "$channels" -le 2 ] || continue
  target="$dir/out/$count.wav"
  out=$(timeout 120 "$probe" export wav "$file" "$target" 2>&1)
  status=$?
  [ $status -ne 124 ] || fail "$name: export hung"
  if [ "$expected" = refused ]; then
    [ $status -eq 1 ] || fail "$name: export exited with $status: $out"
    grep -qx 'success=false' <<<"$out" || fail "$name: export did not fail: $out"
    [ -z "$(ls -A "$dir/out")" ] || fail "$name: export left $(ls -A "$dir/out")"
  else
    [ $status -eq 0 ] || fail "$name: export failed: $out"
    [ "$(soxi -c "$target" 2>/dev/null)" = "$channels" ] || fail "$name: exported channels differ"
    [ "$(soxi -r "$target" 2>/dev/null)" = "$rate" ] || fail "$name: exported rate differs"
    rm -f "$target"
  fi
done <<<"$table"
[ "$count" -ge 30 ] || fail "only $count hostile files"
echo "hostile ok ($count files)"
