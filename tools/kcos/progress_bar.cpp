// SPDX-License-Identifier: MIT
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace kcos::tool {

// Keeps one status line on standard error and rewrites it in place. update() drops calls that come
// too soon and otherwise calls draw() with mutex_ held; draw() works out share, rate and time left
// from total_ and start_. enabled_ starts true only when a bar is wanted and standard error is a
// terminal, and finish() clears it, so later updates draw nothing.
ProgressBar::ProgressBar(std::uint64_t total, const char* unit, bool wanted)
    : total_(total), unit_(unit), enabled_(wanted && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), last_draw_() {}

ProgressBar::~ProgressBar() { finish(); }

std::string ProgressBar::duration(double s) {
  char buf[48];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%.0f s", s);
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%.1f min", s / 60);
  } else if (s < 86400 * 2) {
    std::snprintf(buf, sizeof buf, "%.1f h", s / 3600);
  } else if (s < 86400 * 365.25) {
    std::snprintf(buf, sizeof buf, "%.1f days", s / 86400);
  } else {
    std::snprintf(buf, sizeof buf, "%.2g years", s / (86400 * 365.25));
  }
  return buf;
}

std::string ProgressBar::quantity(double n) {
  char buf[48];
  if (n < 1e3) {
    std::snprintf(buf, sizeof buf, "%.0f", n);
  } else if (n < 1e6) {
    std::snprintf(buf, sizeof buf, "%.3g k", n / 1e3);
  } else if (n < 1e9) {
    std::snprintf(buf, sizeof buf, "%.3g M", n / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.3g G", n / 1e9);
  }
  return buf;
}

void ProgressBar::update(std::uint64_t done) {
  if (!enabled_) return;
  // Whoever holds the line draws; the others go back to work.
  const std::unique_lock lock(mutex_, std::try_to_lock);
  // enabled_ is read again under the lock, since finish() may have erased the line after the first
  // test; without this a bar would reappear.
  if (!lock || !enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // A call within 200 ms of the last draw is dropped, not queued; a later call brings its own
  // count.
  if (now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_draw_ = now;
  draw(done);
}

void ProgressBar::draw(std::uint64_t done) {
  constexpr int kWidth = 30;
  const double share = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  // Truncates: 50 of 200 is a share of 0.25, so 7.5 becomes 7 '#' and 23 '.'.
  const int filled = static_cast<int>(share * kWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kWidth - filled), '.');
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const std::string left =
      rate > 0 ? duration(static_cast<double>(total_ - done) / rate) + " left" : "time left unknown";
  // \r goes back to the line's start, and \033[K erases what a longer earlier line left behind.
  std::fprintf(stderr, "\r[%s] %5.1f%%  %llu of %llu %s  %s/s  %s\033[K", bar.c_str(), 100.0 * share,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), unit_,
               quantity(rate).c_str(), left.c_str());
  std::fflush(stderr);
}

void ProgressBar::finish() {
  // Waits for a draw in progress, so the erase comes after it. A second call, such as the
  // destructor's, finds enabled_ false and writes nothing.
  const std::lock_guard lock(mutex_);
  if (!enabled_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  enabled_ = false;
}

}  // namespace kcos::tool
