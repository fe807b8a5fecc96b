// SPDX-License-Identifier: MIT
#include "measure/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace kcos::tool {

// Draws a progress line on standard error and redraws it in place. update() drops most calls and
// passes the rest to draw(), which words its figures through quantity() and duration(). One mutex
// covers drawing and finish(), so once finish() has cleared the line no update can bring it back.
ProgressBar::ProgressBar(std::uint64_t total, const char* unit, bool wanted)
    : total_(total), unit_(unit), enabled_(wanted && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), last_draw_() {}

ProgressBar::~ProgressBar() { finish(); }

namespace {

// v / scale in the format of the first step v is below.
struct Step {
  double below, scale;
  const char* format;
};

// Steps must ascend; the last one is taken whatever its bound, hence the 0 there. For 210 s, 60 is
// too small and 3600 fits, so 210 / 60 prints "3.5 min".
std::string scaled(double v, std::initializer_list<Step> steps) {
  char buf[48] = "";
  for (const Step& s : steps) {
    if (v < s.below || &s == steps.end() - 1) {
      std::snprintf(buf, sizeof buf, s.format, v / s.scale);
      break;
    }
  }
  return buf;
}

constexpr double kDay = 86400, kYear = 365.25 * kDay;

}  // namespace

std::string ProgressBar::duration(double s) {
  return scaled(s, {{60, 1, "%.0f s"},
                    {3600, 60, "%.1f min"},
                    {2 * kDay, 3600, "%.1f h"},
                    {kYear, kDay, "%.1f days"},
                    {0, kYear, "%.2g years"}});
}

std::string ProgressBar::quantity(double n) {
  return scaled(n, {{1e3, 1, "%.0f"}, {1e6, 1e3, "%.3g k"}, {1e9, 1e6, "%.3g M"}, {0, 1e9, "%.3g G"}});
}

void ProgressBar::update(std::uint64_t done) {
  if (!enabled_) return;
  // Whoever holds the line draws; the others go back to work.
  const std::unique_lock lock(mutex_, std::try_to_lock);
  // enabled_ is tested again under the lock, as finish() may have run since the first test.
  if (!lock || !enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_draw_ = now;
  draw(done);
}

void ProgressBar::draw(std::uint64_t done) {
  constexpr int kWidth = 30;
  // An empty total counts as complete, which avoids 0 / 0.
  const double share = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  // Needs done <= total_, or the count of dots goes negative. 50 of 200 is 7.5 cells, cut to 7
  // marks and 23 dots.
  const int filled = static_cast<int>(share * kWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kWidth - filled), '.');
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const std::string left =
      rate > 0 ? duration(static_cast<double>(total_ - done) / rate) + " left" : "time left unknown";
  // The closing escape erases what a longer earlier line left behind.
  std::fprintf(stderr, "\r[%s] %5.1f%%  %llu of %llu %s  %s %s/s  %s\033[K", bar.c_str(), 100.0 * share,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), unit_,
               quantity(rate).c_str(), unit_, left.c_str());
  std::fflush(stderr);
}

void ProgressBar::finish() {
  const std::lock_guard lock(mutex_);
  // Makes a second call harmless, such as the destructor's after an explicit finish().
  if (!enabled_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  enabled_ = false;
}

}  // namespace kcos::tool
