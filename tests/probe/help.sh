#!/usr/bin/env bash
# The probe lists its commands and rejects an unknown one with exit code 2.
set -u
probe=$1
"$probe" help | grep -q '^usage: corvane_probe' || { echo "help text missing"; exit 1; }
"$probe" no-such-command 2>/dev/null
[ $? -eq 2 ] || { echo "unknown command did not exit with 2"; exit 1; }
echo "probe help ok"
