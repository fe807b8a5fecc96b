// SPDX-License-Identifier: MIT
// How many CPUs this process may really use: those of its affinity mask
// (taskset, cpusets), fewer when its cgroup has a CPU quota (a container's
// --cpus: cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us,
// the smallest along the cgroup's ancestors).  A quota of q periods' worth
// of CPU time counts as ceil(q) CPUs.  Elsewhere than Linux, the hardware
// threads.
#ifndef KCOS_SUPPORT_AVAILABLE_CPUS_H
#define KCOS_SUPPORT_AVAILABLE_CPUS_H

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kcos::cpus {

// ceil(quota / period), at least 1; none unless both are positive.
inline std::optional<unsigned> cpus_of_quota(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const std::int64_t n = quota / period + (quota % period != 0);
  return static_cast<unsigned>(std::clamp<std::int64_t>(n, 1, 1 << 20));
}

namespace detail {

inline std::optional<std::int64_t> to_int(std::string_view s) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

inline std::optional<std::string> first_line(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  if (!f || !std::getline(f, line)) return std::nullopt;
  return line;
}

inline std::optional<unsigned> smaller(std::optional<unsigned> a, std::optional<unsigned> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// cgroup v2: "max 100000" (no quota) or "QUOTA PERIOD".
inline std::optional<unsigned> v2_limit(const std::string& dir) {
  const auto line = first_line(dir + "/cpu.max");
  if (!line) return std::nullopt;
  std::istringstream words(*line);
  std::string quota, period;
  if (!(words >> quota >> period)) return std::nullopt;
  const auto q = to_int(quota), p = to_int(period);
  if (!q || !p) return std::nullopt;
  return cpus_of_quota(*q, *p);
}

// cgroup v1: cpu.cfs_quota_us (-1: no quota) and cpu.cfs_period_us.
inline std::optional<unsigned> v1_limit(const std::string& dir) {
  const auto quota = first_line(dir + "/cpu.cfs_quota_us");
  const auto period = first_line(dir + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  const auto q = to_int(*quota), p = to_int(*period);
  if (!q || !p) return std::nullopt;
  return cpus_of_quota(*q, *p);
}

// The smallest limit of the cgroup at `path` under `mount` and of its
// ancestors up to the mount point.
template <class Limit>
std::optional<unsigned> along_ancestors(const std::string& mount, std::string path, Limit limit) {
  std::optional<unsigned> least;
  while (true) {
    least = smaller(least, limit(mount + path));
    if (path.empty() || path == "/") return least;
    const std::size_t slash = path.find_last_of('/');
    path.resize(slash == std::string::npos ? 0 : slash);
  }
}

}  // namespace detail

// The CPU quota of this process's cgroups, read under `root` (the
// filesystem root; tests give a directory of their own): none when no
// quota is set or nothing can be read.
inline std::optional<unsigned> cgroup_cpu_limit(const std::string& root = "") {
  std::ifstream f(root + "/proc/self/cgroup");
  std::optional<unsigned> least;
  for (std::string line; std::getline(f, line);) {
    // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
    const std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    const std::string mounts = root + "/sys/fs/cgroup";
    if (controllers.empty()) {
      least = detail::smaller(least, detail::along_ancestors(mounts, path, detail::v2_limit));
      continue;
    }
    std::istringstream names(controllers);
    bool cpu = false;
    for (std::string n; std::getline(names, n, ',');) cpu = cpu || n == "cpu";
    if (!cpu) continue;
    // Mounted as "cpu,cpuacct" (with "cpu" a link to it) or as "cpu".  In
    // a container the path names a cgroup outside its own mount, and the
    // walk up ends at the mount point, the container's own cgroup.
    for (const std::string& mount : {mounts + "/" + controllers, mounts + "/cpu"}) {
      const std::optional<unsigned> found = detail::along_ancestors(mount, path, detail::v1_limit);
      if (found) {
        least = detail::smaller(least, found);
        break;
      }
    }
  }
  return least;
}

// The CPUs of the affinity mask; the hardware threads where there is none.
inline unsigned affinity_cpus() {
#if defined(__linux__)
  // A mask big enough for any machine: grown until the kernel's fits.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    const int rc = sched_getaffinity(0, bytes, set);
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return static_cast<unsigned>(std::max(count, 1));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// The threads a program should start to use the machine as it may: the
// affinity mask's CPUs, capped by the cgroup's quota.
inline unsigned available_cpus() {
  const unsigned cpus = affinity_cpus();
  const std::optional<unsigned> limit = cgroup_cpu_limit();
  return limit ? std::min(cpus, *limit) : cpus;
}

}  // namespace kcos::cpus

#endif
