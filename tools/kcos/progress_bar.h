// SPDX-License-Identifier: MIT
// A one-line progress bar on standard error, drawn only when it is a
// terminal.  update() may be called from any thread.
#ifndef KCOS_TOOLS_PROGRESS_BAR_H
#define KCOS_TOOLS_PROGRESS_BAR_H

#include <chrono>
#include <cstdint>
#include <mutex>

namespace kcos::tool {

class ProgressBar {
 public:
  explicit ProgressBar(std::uint64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t done);
  // Clears the line.
  void finish();

 private:
  void draw(std::uint64_t done);

  std::uint64_t total_;
  bool enabled_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace kcos::tool

#endif
