#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/facts.hpp"

// The portable part of the machine facts: the texts the system's tables hold,
// parsed defensively (any line may be missing, cut or malformed: that field is
// then none), and what is derived from them.

// The largest file of the system's tables read; the rest of a longer one is
// not read (the fields wanted stand near the start).
constexpr std::size_t most_table_bytes = 1 << 20;

// /proc/cpuinfo's first processor: name, signature, microcode and whether its
// flags say a hypervisor runs it (none when it lists no flags at all).
struct cpuinfo_facts {
  std::optional<std::string> model;
  std::optional<int> family;
  std::optional<int> model_number;
  std::optional<int> stepping;
  std::optional<std::string> microcode;
  std::optional<bool> hypervisor;
};
cpuinfo_facts parse_cpuinfo(std::string_view text);

// A CPU list as /sys writes it ("0-3,8,10-11\n", parse_cpu_list's syntax
// between blanks, CPUs may repeat); none when malformed.
std::optional<std::vector<int>> cpu_list_of(std::string_view text);

// MemTotal of /proc/meminfo, in MiB.
std::optional<std::int64_t> parse_meminfo_total_mib(std::string_view text);

// A cache's size as /sys writes it ("32K", "1M"), in KiB.
std::optional<std::int64_t> parse_cache_size_kib(std::string_view text);

// The 1-minute load average and the runnable tasks of /proc/loadavg.
struct load_facts {
  std::optional<double> load_1min;
  std::optional<int> runnable;
};
load_facts parse_loadavg(std::string_view text);

// The per-CPU lines of /proc/stat.
std::vector<cpu_ticks> parse_proc_stat(std::string_view text);

// The share of the given CPUs' ticks between two snapshots that went to steal;
// none when a CPU is missing from either, its steal is not counted, or no
// tick passed.
std::optional<double> steal_share(const std::vector<cpu_ticks>& start,
                                  const std::vector<cpu_ticks>& end, const std::vector<int>& cpus);

// A CPU's place, to count cores (a core is a package and core id pair).
struct cpu_place {
  int cpu = 0;
  int package = 0;
  int core = 0;
};
struct core_counts {
  int cores = 0;
  int threads_per_core = 0;  // the most on one core
};
std::optional<core_counts> count_cores(const std::vector<cpu_place>& places);

// One cache as one CPU's /sys entry shows it.
struct cache_entry {
  int level = 0;
  std::string type;
  std::optional<std::int64_t> size_kib;
  std::vector<int> shared_cpus;
};
// The distinct caches (one per level, type and set of CPUs sharing it),
// grouped into kinds, ordered by level and type.
std::vector<cache_facts> merge_caches(const std::vector<cache_entry>& entries);

// The governor over several CPUs: the one they share, or their distinct ones
// joined by ","; none for none.
std::optional<std::string> join_governors(const std::vector<std::string>& governors);

// Family, model and stepping from CPUID leaf 1's EAX, as the x86 manuals
// combine the base and extended fields.
struct cpu_signature {
  int family = 0;
  int model = 0;
  int stepping = 0;
};
cpu_signature decode_cpu_signature(std::uint32_t eax);

// The job and task of the launcher that started this process, when one did.
struct slurm_ids {
  std::optional<std::string> job, step, task, node;
  std::optional<std::string> node_name;  // SLURMD_NODENAME: what scontrol calls the node
};
struct open_mpi_ids {
  std::optional<std::string> job, rank, size;
};
struct launcher_ids {
  std::optional<slurm_ids> slurm;
  std::optional<open_mpi_ids> open_mpi;
};
// From an environment lookup (none for an unset variable). A value longer
// than 64 bytes or with a byte outside [A-Za-z0-9._:@,[]+-] is dropped.
launcher_ids read_launcher(
    const std::function<std::optional<std::string>(const char* name)>& lookup);
launcher_ids launcher_from_environment();

// UTC as ISO 8601: 2026-12-25T14:32:09Z, or 2026-12-25T14:32:09.123Z with
// milliseconds.
std::string format_utc(std::chrono::system_clock::time_point t, bool milliseconds);
std::string utc_now();
