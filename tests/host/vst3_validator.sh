#!/usr/bin/env bash
# The VST3 SDK's own conformance validator, in its extensive mode, on a copy of the built bundle in a
# process without a display: every one of its tests passes, and it neither crashes nor exits with an
# error. Regression: the plug-in's one program had no name, which failed the validator's program scan
# (and showed as a nameless entry in hosts that list programs).
# The validator is the build beside the clone (../shared/tools/vst3-validator/validator) unless
# CORVANE_VST3_VALIDATOR names another; where there is none the test says so and is skipped (77).
source "$(dirname "$0")/common.bash"
root=$(cd "$(dirname "$0")/../.." && pwd)
validator=${CORVANE_VST3_VALIDATOR:-$root/../shared/tools/vst3-validator/validator}
if [ ! -x "$validator" ]; then
  echo "vst3_validator.sh: skipped: no VST3 validator at $validator"
  exit 77
fi
work=$(mktemp -d /tmp/corvane-validator.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A copy: the validator runs the bundle's code as a host would and must never touch the build's own.
cp -a "$bundle" "$work/"
log="$work/validator.log"
status=0
env -u DISPLAY HOME="$work" timeout 300 "$validator" -e "$work/$(basename "$bundle")" >"$log" 2>&1 || status=$?
# Each test is a "[name]" line, its messages, then "[Succeeded]" or "[XXXXXXX Failed]".
failed_tests() {
  awk '/^\[XXXXXXX Failed\]/ { print section; next }
       /^\[Succeeded\]/ { section = ""; next }
       /^\[/ { section = $0; next }
       section != "" { section = section "\n  " $0 }' "$log"
}
result=$(grep -E "^Result: [0-9]+ tests passed, [0-9]+ tests failed" "$log" | tail -n1)
passed=$(sed -E 's/^Result: ([0-9]+) tests passed.*/\1/' <<<"$result")
failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$result")
if [ "$status" -ne 0 ] || [ -z "$result" ] || [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ]; then
  echo "The validator's failed tests:" >&2
  failed_tests >&2
  echo "The end of its output:" >&2
  tail -n 20 "$log" >&2
  case "$status" in
    0) fail "the validator reported failures: ${result:-no result line}" ;;
    124) fail "the validator did not finish within 300 s" ;;
    # 128 + the signal's number: the validator, or the plug-in inside it, crashed.
    129 | 1[3-8][0-9] | 19[0-2]) fail "the validator crashed (signal $((status - 128)))" ;;
    *) fail "the validator exited with $status: ${result:-no result line}" ;;
  esac
fi
echo "$result"
echo "vst3_validator.sh: ok"
