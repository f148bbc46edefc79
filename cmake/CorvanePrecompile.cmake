# Precompiled headers: a target whose sources read the same heavy headers as another's, with the same
# compile flags, reuses that target's precompiled header instead of building its own. GCC checks the
# flags when it loads one (-Winvalid-pch warns of a mismatch) and falls back to reading the headers,
# so a mismatch costs time, never correctness. Executables (-fPIE) cannot reuse a library's (-fPIC).
function(corvane_precompile_like target owner)
  if(NOT TARGET ${target})
    return()
  endif()
  if(NOT TARGET ${owner})
    message(FATAL_ERROR "${target} reuses the precompiled header of ${owner}, which is not defined yet")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
