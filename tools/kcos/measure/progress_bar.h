// SPDX-License-Identifier: MIT
// A one-line progress report on standard error: a bar, the count done of
// the total, the rate and the time left.  Drawn only when asked for and
// standard error is a terminal; update() may be called from any thread.
#ifndef KCOS_TOOLS_PROGRESS_BAR_H
#define KCOS_TOOLS_PROGRESS_BAR_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace kcos::tool {

class ProgressBar {
 public:
  // `unit`: what is counted, "samples" or "evaluations".
  ProgressBar(std::uint64_t total, const char* unit, bool wanted);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t done);
  // Clears the line.
  void finish();

  // "12 s", "3.5 min", "2.1 h", "4.0 days", "1.2e+05 years".
  static std::string duration(double seconds);
  // "950", "950 k", "1.05 M", "2.3 G".
  static std::string quantity(double n);

 private:
  void draw(std::uint64_t done);

  std::uint64_t total_;
  const char* unit_;
  std::atomic<bool> enabled_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace kcos::tool

#endif
