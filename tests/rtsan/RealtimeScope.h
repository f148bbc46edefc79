#pragma once

// The real-time sanitizer's runtime (from LLVM's compiler-rt, linked by hand into this one test
// program) aborts the process on any allocation, lock, blocking call or file access made between
// enter and exit. Tests wrap exactly the audio-thread call in a RealtimeScope.

extern "C" {
void __rtsan_init();
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

namespace corvane::test {

class RealtimeScope {
 public:
  RealtimeScope() {
    __rtsan_init();
    __rtsan_realtime_enter();
  }
  ~RealtimeScope() { __rtsan_realtime_exit(); }
  RealtimeScope(const RealtimeScope&) = delete;
  RealtimeScope& operator=(const RealtimeScope&) = delete;
};

}  // namespace corvane::test
