#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/facts_text.hpp"

namespace {

// Two processors of an x86 machine under a hypervisor, cut short as a
// bounded read may leave it: only the first one's block counts.
const char* x86_cpuinfo =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\n"
    "stepping\t: 4\n"
    "microcode\t: 0x2006e05\n"
    "flags\t\t: fpu vme sse2 hypervisor avx2\n"
    "\n"
    "processor\t: 1\n"
    "model name\t: Another\n"
    "flags\t\t: fpu vme";

// An arm64 machine names no model, family or flags.
const char* arm_cpuinfo =
    "processor\t: 0\n"
    "BogoMIPS\t: 50.00\n"
    "Features\t: fp asimd evtstrm\n"
    "CPU implementer\t: 0x41\n"
    "CPU part\t: 0xd0c\n";

TEST(FactsText, CpuinfoOfTheFirstProcessor) {
  const cpuinfo_facts x86 = parse_cpuinfo(x86_cpuinfo);
  EXPECT_EQ(x86.model, "Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz");
  EXPECT_EQ(x86.family, 6);
  EXPECT_EQ(x86.model_number, 85);
  EXPECT_EQ(x86.stepping, 4);
  EXPECT_EQ(x86.microcode, "0x2006e05");
  EXPECT_EQ(x86.hypervisor, true);

  const cpuinfo_facts arm = parse_cpuinfo(arm_cpuinfo);
  EXPECT_FALSE(arm.model || arm.family || arm.model_number || arm.stepping || arm.microcode ||
               arm.hypervisor);

  // Malformed numbers are none, not zero; flags without the word are false.
  const cpuinfo_facts bad = parse_cpuinfo("cpu family: six\nmodel: 85x\nflags: fpu\n");
  EXPECT_FALSE(bad.family || bad.model_number);
  EXPECT_EQ(bad.hypervisor, false);
  EXPECT_FALSE(parse_cpuinfo("").model.has_value());
}

TEST(FactsText, CpuLists) {
  const struct {
    const char* text;
    std::optional<std::vector<int>> cpus;
  } cases[] = {
      {"0-3,8,10-11\n", std::vector<int>{0, 1, 2, 3, 8, 10, 11}},
      {"5", std::vector<int>{5}},
      {"\n", std::vector<int>{}},
      {"3-1", std::nullopt},
      {"0-", std::nullopt},
      {"1,,2", std::nullopt},
      {"a", std::nullopt},
      {"-1", std::nullopt},
      {"0-99999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cpu_list_of(c.text), c.cpus) << c.text;
}

TEST(FactsText, MemoryCacheSizesAndLoad) {
  EXPECT_EQ(parse_meminfo_total_mib("MemTotal:       16315384 kB\nMemFree: 1 kB\n"), 15932);
  EXPECT_EQ(parse_meminfo_total_mib("MemFree: 1 kB\n"), std::nullopt);
  EXPECT_EQ(parse_meminfo_total_mib("MemTotal: 12 MB\n"), std::nullopt);

  EXPECT_EQ(parse_cache_size_kib("32K\n"), 32);
  EXPECT_EQ(parse_cache_size_kib("1M"), 1024);
  EXPECT_EQ(parse_cache_size_kib("65536"), 64);  // bytes
  EXPECT_EQ(parse_cache_size_kib("K"), std::nullopt);
  EXPECT_EQ(parse_cache_size_kib("-1K"), std::nullopt);

  const load_facts load = parse_loadavg("0.52 0.58 0.59 2/1234 5678\n");
  EXPECT_EQ(load.load_1min, 0.52);
  EXPECT_EQ(load.runnable, 2);
  const load_facts bad = parse_loadavg("x 1 1 1/2 3");
  EXPECT_FALSE(bad.load_1min.has_value());
  EXPECT_EQ(bad.runnable, 1);
  EXPECT_FALSE(parse_loadavg("").runnable.has_value());
}

// /proc/stat with the sum line, a CPU that counts steal, one from a kernel
// that does not, a malformed line and the lines after the CPUs.
const char* stat_start =
    "cpu  200 0 100 1000 0 0 0 6 0 0\n"
    "cpu0 10 0 5 100 1 0 0 3 7 0\n"
    "cpu1 1 2 3 4\n"
    "cpu2 1 x 3 4 5 6 7 8\n"
    "intr 12345 0 0\n";

TEST(FactsText, ProcStatTicksAndTheStealBetweenTwo) {
  const std::vector<cpu_ticks> start = parse_proc_stat(stat_start);
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0].cpu, 0);
  EXPECT_EQ(start[0].total, 119u);  // guest (7) is inside user already
  EXPECT_EQ(start[0].steal, 3u);
  EXPECT_EQ(start[1].cpu, 1);
  EXPECT_EQ(start[1].total, 10u);
  EXPECT_FALSE(start[1].steal.has_value());

  // CPU 0: 100 ticks later, 5 of them stolen.
  const std::vector<cpu_ticks> end =
      parse_proc_stat("cpu0 60 0 40 110 1 0 0 8 0 0\ncpu1 2 2 3 4\n");
  EXPECT_EQ(steal_share(start, end, {0}), 0.05);
  EXPECT_EQ(steal_share(start, end, {0, 1}), std::nullopt);  // CPU 1 counts none
  EXPECT_EQ(steal_share(start, end, {3}), std::nullopt);     // not in the table
  EXPECT_EQ(steal_share(start, start, {0}), std::nullopt);   // no tick passed
  EXPECT_EQ(steal_share(end, start, {0}), std::nullopt);     // counters went back
}

TEST(FactsText, CoresCachesAndGovernors) {
  // Two cores of two threads and one of one (a hybrid processor).
  const auto c = count_cores({{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {4, 0, 8}});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->cores, 3);
  EXPECT_EQ(c->threads_per_core, 2);
  // The same core id on two packages is two cores.
  EXPECT_EQ(count_cores({{0, 0, 0}, {1, 1, 0}})->cores, 2);
  EXPECT_FALSE(count_cores({}).has_value());

  // Four CPUs as each lists its caches: an L1d each, an L2 per pair, one L3.
  std::vector<cache_entry> entries;
  for (int cpu = 0; cpu < 4; ++cpu) {
    const int pair = cpu / 2 * 2;
    entries.push_back({1, "Data", 48, {cpu}});
    entries.push_back({2, "Unified", 1280, {pair + 1, pair}});
    entries.push_back({3, "Unified", 30720, {0, 1, 2, 3}});
  }
  const std::vector<cache_facts> caches = merge_caches(entries);
  ASSERT_EQ(caches.size(), 3u);
  const struct {
    int level, sharing, instances;
    std::int64_t size;
  } expected[] = {{1, 1, 4, 48}, {2, 2, 2, 1280}, {3, 4, 1, 30720}};
  for (std::size_t i = 0; i < caches.size(); ++i) {
    EXPECT_EQ(caches[i].level, expected[i].level);
    EXPECT_EQ(caches[i].sharing, expected[i].sharing);
    EXPECT_EQ(caches[i].instances, expected[i].instances);
    EXPECT_EQ(caches[i].size_kib, expected[i].size);
  }

  EXPECT_EQ(join_governors({"performance", "performance"}), "performance");
  EXPECT_EQ(join_governors({"powersave", "performance", "powersave"}), "performance,powersave");
  EXPECT_EQ(join_governors({}), std::nullopt);
}

TEST(FactsText, CpuidSignatures) {
  // Leaf 1 EAX of known processors, and what /proc/cpuinfo names them.
  const struct {
    std::uint32_t eax;
    int family, model, stepping;
  } cases[] = {
      {0x000906EA, 6, 158, 10},  // Intel Core i7-8700K
      {0x00050654, 6, 85, 4},    // Intel Xeon Gold 6148
      {0x00800F82, 23, 8, 2},    // AMD Ryzen 7 2700X
      {0x00A20F12, 25, 33, 2},   // AMD Ryzen 5 5600X
      {0x00000F29, 15, 2, 9},    // Intel Pentium 4 (Northwood)
      {0x00000683, 6, 8, 3},     // Intel Pentium III (Coppermine)
  };
  for (const auto& c : cases) {
    const cpu_signature s = decode_cpu_signature(c.eax);
    EXPECT_EQ(s.family, c.family) << std::hex << c.eax;
    EXPECT_EQ(s.model, c.model) << std::hex << c.eax;
    EXPECT_EQ(s.stepping, c.stepping) << std::hex << c.eax;
  }
}

TEST(FactsText, LauncherIdentifiers) {
  const auto from = [](std::map<std::string, std::string> env) {
    return read_launcher([env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  const launcher_ids none = from({{"SLURM_PROCID", "3"}});  // no job: not a task of Slurm
  EXPECT_FALSE(none.slurm || none.open_mpi);

  const launcher_ids slurm = from({{"SLURM_JOB_ID", "123456"},
                                   {"SLURM_STEP_ID", "2"},
                                   {"SLURM_PROCID", "7"},
                                   {"SLURM_NODEID", "1 2"},  // a blank: dropped
                                   {"SLURMD_NODENAME", "node07"}});
  ASSERT_TRUE(slurm.slurm.has_value());
  EXPECT_EQ(slurm.slurm->node_name, "node07");
  EXPECT_EQ(slurm.slurm->job, "123456");
  EXPECT_EQ(slurm.slurm->step, "2");
  EXPECT_EQ(slurm.slurm->task, "7");
  EXPECT_EQ(slurm.slurm->node, std::nullopt);
  EXPECT_FALSE(slurm.open_mpi.has_value());

  const launcher_ids mpi = from({{"OMPI_COMM_WORLD_RANK", "0"},
                                 {"OMPI_COMM_WORLD_SIZE", "16"},
                                 {"PMIX_NAMESPACE", "prterun-node1-4242@1"},
                                 {"SLURM_JOB_ID", std::string(65, '1')}});  // too long
  EXPECT_FALSE(mpi.slurm.has_value());
  ASSERT_TRUE(mpi.open_mpi.has_value());
  EXPECT_EQ(mpi.open_mpi->job, "prterun-node1-4242@1");
  EXPECT_EQ(mpi.open_mpi->rank, "0");
  EXPECT_EQ(mpi.open_mpi->size, "16");
  EXPECT_EQ(from({{"OMPI_COMM_WORLD_RANK", "1"},
                  {"OMPI_MCA_ess_base_jobid", "99"},
                  {"PMIX_NAMESPACE", "x"}})
                .open_mpi->job,
            "99");
}

TEST(FactsText, UtcAsIso8601) {
  using namespace std::chrono;
  const auto at = [](std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); };
  // Expected dates from Python's datetime.fromtimestamp(t, timezone.utc).
  const struct {
    std::int64_t ms;
    bool millis;
    const char* text;
  } cases[] = {
      {0, false, "1970-01-01T00:00:00Z"},
      {951782400000, false, "2000-02-29T00:00:00Z"},
      {1798209129000, false, "2026-12-25T14:32:09Z"},
      {1798209129123, true, "2026-12-25T14:32:09.123Z"},
      {1798209129999, false, "2026-12-25T14:32:09Z"},  // cut, not rounded
      {4107542399000, false, "2100-02-28T23:59:59Z"},
      {-1, true, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc(at(c.ms), c.millis), c.text);

  // ISO 8601 of one width sorts as time does: now lies between two readings.
  const std::string before = format_utc(system_clock::now(), true);
  const std::string now = utc_now();
  const std::string after = format_utc(system_clock::now(), true);
  EXPECT_EQ(now.size(), before.size());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
