/*
 * Checks how many processors the program may use, judged by cgroup quotas and by the affinity
 * mask. Quotas are tried first as bare text, then through small cgroup trees written to a
 * temporary folder, so the machine's own cgroups do not affect those results. A cap of 0 stands
 * for no limit. The last test changes the real affinity of the calling thread and has to put it
 * back for whatever runs later.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/Sweep.h"
#include "base/ThreadTeam.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

TEST(Cores, CpuMaxTextGivesWholeProcessorsRoundedUp) {
  // 150000 over a period of 100000 is 1.5 processors and gives 2; text without a usable quota and
  // period gives 0.
  const struct {
    const char* text;
    unsigned cap;
  } cases[] = {
      {"max 100000\n", 0},     {"200000 100000\n", 2}, {"150000 100000\n", 2}, {"50000 100000", 1},
      {"100000 100000\n", 1},  {"", 0},                {"-1 100000\n", 0},     {"100000\n", 0},
      {"100000 0\n", 0},       {"  300000   100000", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(CpuMaxCap(c.text), c.cap) << '"' << c.text << '"';
}

// A cgroup file system laid out in a temporary folder.
class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart; tests within one process share the folder, so
    // leftovers are cleared first.
    root_ = fs::temp_directory_path() / ("zelvor-cgroup-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so Cap reads the full text; a
    // second Write replaces the first.
    std::ofstream(path) << text;
  }
  unsigned Cap(const std::string& self) { return CgroupCpuCap(root_.string(), self); }
  fs::path root_;
};

TEST_F(CgroupTree, V2TakesTheTightestQuotaFromItsCgroupUp) {
  Write("cpu.max", "400000 100000\n");
  Write("job/cpu.max", "max 100000\n");
  Write("job/step/cpu.max", "250000 100000\n");
  // 2.5 processors round up to 3, below the root's 4, and job sets no limit.
  EXPECT_EQ(Cap("0::/job/step\n"), 3u);
  EXPECT_EQ(Cap("0::/job\n"), 4u);   // the parent's limit holds below it
  EXPECT_EQ(Cap("0::/other\n"), 4u);  // a cgroup without its own file
  Write("job/cpu.max", "100000 100000\n");
  EXPECT_EQ(Cap("0::/job/step\n"), 1u);
}

TEST_F(CgroupTree, V1ReadsTheCpuControllersQuotaAndPeriod) {
  Write("cpu,cpuacct/box/cpu.cfs_quota_us", "150000\n");
  Write("cpu,cpuacct/box/cpu.cfs_period_us", "100000\n");
  Write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  Write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Cap("4:memory:/box\n3:cpu,cpuacct:/box\n0::/\n"), 2u);
  EXPECT_EQ(Cap("3:cpu,cpuacct:/\n"), 0u);     // -1: no quota
  EXPECT_EQ(Cap("4:memory:/box\n"), 0u);        // not the cpu controller
  EXPECT_EQ(Cap(""), 0u);
  EXPECT_EQ(Cap("garbage without colons\n"), 0u);
}

// The processors the affinity allows are what "every core" means.
TEST(Cores, UsableCoresFollowTheAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  const unsigned all = UsableCores();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&before)));
  // Processor 0 may be outside the mask, so the lowest allowed one is looked up.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Both counts must be taken while the thread is pinned; their checks wait until the mask is
  // restored.
  const unsigned pinned = UsableCores();
  EmissionParams p;
  p.m_iterations = 1 << 20;
  const unsigned sweepThreads = SweepThreads(p, 100, 0);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(sweepThreads, 1u);
}

}  // namespace
}  // namespace zelvor
