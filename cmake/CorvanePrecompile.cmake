# Precompiled headers: a target whose sources read the same heavy headers as another's, with the same
# compile flags, reuses that target's precompiled header instead of building its own. GCC checks the
# flags when it loads one and falls back to reading the headers when they differ, so a mismatch
# costs time, never correctness.
function(corvane_precompile_like target owner)
  if(TARGET ${target} AND TARGET ${owner})
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()
