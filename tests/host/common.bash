# Shared by the plug-in host's scripts: bash SCRIPT HOST MODULE, where MODULE is the bundle's .so.
set -u
host=${1:?"the plug-in host"}
module=${2:?"the bundle's module (.so)"}
# The bundle is three folders up from its module: NAME.vst3/Contents/x86_64-linux/NAME.so.
bundle=$(cd "$(dirname "$module")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { grep -qx -- "$2" <<<"$1" || fail "expected '$2' in: $1"; }
value() { sed -n "s/^$2=//p" <<<"$1"; }
