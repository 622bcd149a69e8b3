/*
 * Checks the facts gathered from the running Windows machine. The true values differ from one
 * machine to the next, so most expectations are ranges or relations between fields, and facts that
 * Windows does not offer must come back empty rather than as zero.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "system/facts_os.hpp"

namespace {

TEST(FactsWin32, MachineFromTheWin32Api) {
  const machine_facts f = os_machine_facts();
  EXPECT_EQ(f.os, "Windows");
  EXPECT_EQ(f.arch, "x86_64");  // the only Windows target this project builds
  EXPECT_TRUE(std::regex_match(f.kernel, std::regex(R"(\d+\.\d+\.\d+)"))) << f.kernel;
  // ASSERT, not EXPECT: a missing value must end the test here, before the lines below dereference
  // the optional.
  ASSERT_TRUE(f.cpu_model.has_value());
  EXPECT_FALSE(f.cpu_model->empty());
  EXPECT_EQ(f.cpu_model->front() == ' ' || f.cpu_model->back() == ' ', false) << *f.cpu_model;
  ASSERT_TRUE(f.cpu_family.has_value());
  EXPECT_GE(*f.cpu_family, 5);
  EXPECT_TRUE(f.hypervisor.has_value());

  ASSERT_TRUE(f.cpus_online.has_value());
  EXPECT_EQ(*f.cpus_online, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_GE(f.cpus_usable, 1);
  EXPECT_LE(f.cpus_usable, *f.cpus_online);
  ASSERT_TRUE(f.cores.has_value());
  EXPECT_GE(*f.cores, 1);
  EXPECT_LE(*f.cores, *f.cpus_online);
  // Not an equality, since cores may differ in their threads: two cores of two threads and one of
  // one give 3 * 2 = 6 for 5 CPUs.
  EXPECT_GE(*f.cores * *f.threads_per_core, *f.cpus_online);
  for (const cache_facts& c : f.caches) {
    EXPECT_GE(c.level, 1);
    EXPECT_LE(c.level, 4);
    EXPECT_GE(c.sharing, 1);
  }
  ASSERT_TRUE(f.memory_mib.has_value());
  EXPECT_GT(*f.memory_mib, 0);
  // Windows has no public microcode revision nor a frequency governor.
  EXPECT_FALSE(f.microcode.has_value());
  EXPECT_FALSE(f.governor.has_value());
}

TEST(FactsWin32, NoLoadAverageNorSteal) {
  const step_conditions c = os_step_conditions();
  EXPECT_FALSE(c.load_1min.has_value());
  EXPECT_FALSE(c.runnable.has_value());
  EXPECT_TRUE(c.ticks.empty());
  EXPECT_TRUE(os_cpu_ticks().empty());
}

}  // namespace
