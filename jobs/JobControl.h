#pragma once

#include <functional>

namespace corvane::io {

/** What a headless job asks of whoever runs it: whether to stop, and where to show its progress.
    A progress window hands in its thread's exit request and its bar; a test or the probe hands in
    its own. Either may be empty: an empty `shouldExit` never stops the job. */
struct JobControl {
  std::function<bool()> shouldExit;
  std::function<void(double)> setProgress;

  [[nodiscard]] bool exitRequested() const { return shouldExit && shouldExit(); }
  void progress(double fraction) const {
    if (setProgress) setProgress(fraction);
  }
};

}  // namespace corvane::io
