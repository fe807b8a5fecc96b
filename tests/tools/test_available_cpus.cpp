// SPDX-License-Identifier: MIT
// The default thread count: the affinity mask's CPUs, capped by a cgroup
// CPU quota, read here from a made-up /proc and /sys under a scratch
// directory for cgroup v2 and v1, with the quota in the cgroup itself or
// in an ancestor.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "available_cpus.h"
#include "test_support.h"

namespace kcos::test {
namespace {

namespace fs = std::filesystem;

class CgroupTree {
 public:
  CgroupTree() : root_(fs::temp_directory_path() / ("kcos-cgroup-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
  }
  ~CgroupTree() { fs::remove_all(root_); }
  void file(const std::string& path, const std::string& text) const {
    const fs::path p = root_ / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

TEST(AvailableCpus, QuotaIsRoundedUp) {
  EXPECT_EQ(cpus::cpus_of_quota(200'000, 100'000), 2u);
  EXPECT_EQ(cpus::cpus_of_quota(150'000, 100'000), 2u);
  EXPECT_EQ(cpus::cpus_of_quota(50'000, 100'000), 1u);
  EXPECT_EQ(cpus::cpus_of_quota(-1, 100'000), std::nullopt);  // v1: no quota
  EXPECT_EQ(cpus::cpus_of_quota(100'000, 0), std::nullopt);
}

// Files written one after the other, and the limit read after each.
struct Step {
  const char* file;
  const char* text;
  std::optional<unsigned> limit;
};

void expect_limits(const std::vector<Step>& steps) {
  CgroupTree t;
  for (const Step& step : steps) {
    t.file(step.file, step.text);
    EXPECT_EQ(cpus::cgroup_cpu_limit(t.root()), step.limit) << step.file << ": " << step.text;
  }
}

TEST(AvailableCpus, CgroupV2QuotaAlongTheAncestors) {
  expect_limits({
      {"proc/self/cgroup", "0::/user.slice/job\n", std::nullopt},
      {"sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n", std::nullopt},
      {"sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n", 3u},  // the parent's
      {"sys/fs/cgroup/user.slice/job/cpu.max", "50000 100000\n", 1u},
  });
}

TEST(AvailableCpus, CgroupV1Quota) {
  // In a container the cgroup's path is not under its own mount: the
  // mount point is the container's cgroup.
  expect_limits({
      {"proc/self/cgroup", "4:memory:/x\n3:cpu,cpuacct:/docker/abc\n2:cpuset:/\n", std::nullopt},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n", std::nullopt},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n", std::nullopt},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "250000\n", 3u},
      {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n", 3u},
      {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "100000\n", 1u},
  });
}

TEST(AvailableCpus, NothingReadableIsNoLimit) {
  CgroupTree t;
  EXPECT_EQ(cpus::cgroup_cpu_limit(t.root()), std::nullopt);
  t.file("proc/self/cgroup", "garbage\n0::/\n");
  t.file("sys/fs/cgroup/cpu.max", "many\n");
  EXPECT_EQ(cpus::cgroup_cpu_limit(t.root()), std::nullopt);
}

// The process's own: at least one, and no more than the affinity mask.
TEST(AvailableCpus, WithinTheAffinityMask) {
  EXPECT_GE(cpus::available_cpus(), 1u);
  EXPECT_LE(cpus::available_cpus(), cpus::affinity_cpus());
}

}  // namespace
}  // namespace kcos::test
