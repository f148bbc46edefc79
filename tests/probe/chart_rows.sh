#!/usr/bin/env bash
# The reference chart's rows in the source are exactly what tools/generate_reference_chart.py writes,
# so the fitted rows can always be regenerated and reviewed. (The probe path is not needed here.)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 0; }
python3 "$root/tools/generate_reference_chart.py" | diff -q - "$root/analysis/ReferenceChartRows.inc" >/dev/null ||
  { echo "analysis/ReferenceChartRows.inc differs from the generator's output"; exit 1; }
echo "chart rows ok"
