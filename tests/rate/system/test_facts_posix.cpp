#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "system/facts_os.hpp"
#include "system/facts_text.hpp"

namespace {

// The first line of a file.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The first line of /proc/cpuinfo starting with key, after its colon and
// blanks; empty when there is none.
std::string cpuinfo_line(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    const std::size_t value = line.find_first_not_of(" \t", line.find(':') + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return {};
}

TEST(FactsPosix, MachineAsOtherToolsSeeIt) {
  const machine_facts f = os_machine_facts();
  // The kernel's own files, not uname: the same answer by another road. (The
  // machine name has no such file, and an emulator changes uname's.)
  EXPECT_EQ(f.kernel, first_line("/proc/sys/kernel/osrelease"));
  EXPECT_EQ(f.os, first_line("/proc/sys/kernel/ostype"));
  EXPECT_FALSE(f.arch.empty());
  const std::string model = cpuinfo_line("model name");
  if (model.empty()) {
    EXPECT_FALSE(f.cpu_model.has_value());
  } else {
    EXPECT_EQ(f.cpu_model, model);
  }
  const std::string flags = cpuinfo_line("flags");
  if (!flags.empty()) {
    EXPECT_EQ(f.hypervisor, (" " + flags + " ").find(" hypervisor ") != std::string::npos);
  }

  EXPECT_EQ(f.cpus_online, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(f.cpus_usable, CPU_COUNT(&set));
  const double pages_mib = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) *
                           static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
  ASSERT_TRUE(f.memory_mib.has_value());
  EXPECT_NEAR(static_cast<double>(*f.memory_mib), pages_mib, 1.0);

  if (f.cores) {
    EXPECT_GE(*f.cores, 1);
    EXPECT_LE(*f.cores, *f.cpus_online);
    EXPECT_GE(*f.cores * *f.threads_per_core, *f.cpus_online);
  }
  // Every online CPU has its own share of each level-1 data cache.
  for (const cache_facts& c : f.caches) {
    if (c.level == 1 && c.type == "Data") {
      EXPECT_EQ(c.instances * c.sharing, *f.cpus_online);
    }
  }
  // The governor is every usable CPU's, or none where no CPU has one.
  std::string first_governor;
  for (int cpu = 0; cpu < CPU_SETSIZE && first_governor.empty(); ++cpu) {
    if (!CPU_ISSET(static_cast<std::size_t>(cpu), &set)) continue;
    std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) +
                     "/cpufreq/scaling_governor");
    std::getline(in, first_governor);
  }
  if (first_governor.empty()) {
    EXPECT_FALSE(f.governor.has_value());
  } else {
    ASSERT_TRUE(f.governor.has_value());
    EXPECT_NE(("," + *f.governor + ",").find("," + first_governor + ","), std::string::npos);
  }
}

TEST(FactsPosix, StepConditionsAndSteal) {
  const step_conditions c = os_step_conditions();
  double load[1] = {};
  ASSERT_EQ(::getloadavg(load, 1), 1);
  ASSERT_TRUE(c.load_1min.has_value());
  // The kernel refreshes the average every 5 s: the two readings may straddle it.
  EXPECT_NEAR(*c.load_1min, load[0], 2.0);
  ASSERT_TRUE(c.runnable.has_value());
  EXPECT_GE(*c.runnable, 1);  // this test is running
  EXPECT_EQ(c.ticks.size(), static_cast<std::size_t>(::sysconf(_SC_NPROCESSORS_ONLN)));

  // Spin a while on one CPU so that ticks pass there.
  const int cpu = ::sched_getcpu();
  volatile long spin = 0;
  while (spin < 200000000) spin = spin + 1;
  const int still = ::sched_getcpu();
  const std::optional<double> steal = steal_share(c.ticks, os_cpu_ticks(), {cpu});
  if (cpu == still) {
    ASSERT_TRUE(steal.has_value());
    EXPECT_GE(*steal, 0.0);
    EXPECT_LE(*steal, 1.0);
  }
}

}  // namespace
