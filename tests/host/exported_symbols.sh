#!/usr/bin/env bash
# The module exports its three VST3 entry points and nothing else: a host that has loaded its own
# copy of a library the framework carries (HarfBuzz through GTK or Qt) must not take the plug-in's
# calls, nor lend it its own.
source "$(dirname "$0")/common.bash"
exported=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' GetPluginFactory ModuleEntry ModuleExit)
[ "$exported" = "$expected" ] ||
  fail "the module exports $(wc -l <<<"$exported") symbols, among them: $(head -n 5 <<<"$exported" | tr '\n' ' ')"
echo "exported_symbols.sh: ok"
