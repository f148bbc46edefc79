#pragma once

// Which vector instructions the processor running the program offers, for the few loops that
// carry a hand-written AVX2 path beside their portable one. The build itself stays
// baseline x86-64; each such loop computes the same bits on every path.

namespace corvane::dsp {

enum class SimdLevel { baseline = 0, avx2 = 1 };

/** The widest level both the processor and the operating system support (libgcc checks that the
    wide registers are saved). Decided at the first call, lock-free, then cached. */
[[nodiscard]] SimdLevel simdLevel() noexcept;

/** The processors this process may run on now: its affinity mask where the system has one (a
    process pinned with taskset sees its own share, not the machine's), else the machine's count;
    at least one. Asked afresh at each call, since the mask can change while the program runs. */
[[nodiscard]] unsigned usableProcessorCount() noexcept;

}  // namespace corvane::dsp
