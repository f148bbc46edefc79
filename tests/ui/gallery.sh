#!/usr/bin/env bash
# The widget gallery draws every page as a readable PNG of sensible size. The pictures are for people
# to look at (tests/screenshots.sh keeps them); this only checks that each page was written whole.
# Usage: gallery.sh <ui_probe> [out dir]
set -u
probe=$1
out=${2:-$(mktemp -d /tmp/corvane-gallery.XXXXXX)}
listing=$("$probe" gallery "$out") || { echo "gallery failed"; exit 1; }
pages=$(echo "$listing" | sed -n 's/^pages=//p')
[ "${pages:-0}" -ge 1 ] || { echo "no gallery pages: $listing"; exit 1; }
for png in $(echo "$listing" | sed -n 's/^page\.[^=]*=//p'); do
  size=$(identify -format '%w %h' "$png" 2>/dev/null) || { echo "unreadable PNG $png"; exit 1; }
  read -r width height <<<"$size"
  [ "$width" -ge 100 ] && [ "$height" -ge 50 ] || { echo "$png is only ${width}x$height"; exit 1; }
done
echo "gallery ok: $pages pages in $out"
