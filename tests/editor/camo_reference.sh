#!/usr/bin/env bash
# The camouflage reference numbers that CamoTest compares against come from camo_reference.py, which
# works them out from the generator's definition alone; the committed table must be its output.
# (The interface probe, given as $1, is not needed here.)
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 0; }
python3 "$here/camo_reference.py" | diff -u "$here/CamoReference.inc" - ||
  { echo "tests/editor/CamoReference.inc differs from camo_reference.py's output"; exit 1; }
echo "camo reference ok"
