#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a result records of the machine it ran on and of the conditions of
// each step, so that two results can be set side by side. Gathered by the
// platform (facts_os.hpp); a field the system does not report is none, never
// guessed.

// One kind of cache: the caches of one level and type that are alike.
struct cache_facts {
  int level = 0;
  std::string type;  // "Data", "Instruction", "Unified"
  std::optional<std::int64_t> size_kib;
  int sharing = 0;    // CPUs that share one of them
  int instances = 0;  // how many of them the online CPUs have
};

struct machine_facts {
  std::string os;                        // "Linux", "Windows"
  std::string kernel;                    // the kernel's release or Windows's version
  std::string arch;                      // "x86_64", "aarch64"
  std::optional<std::string> cpu_model;  // as the processor names itself
  std::optional<int> cpu_family;
  std::optional<int> cpu_model_number;
  std::optional<int> cpu_stepping;
  std::optional<std::string> microcode;
  std::optional<int> cpus_online;
  int cpus_usable = 0;  // this process's affinity
  std::optional<int> cores;
  std::optional<int> threads_per_core;
  std::optional<int> numa_nodes;
  std::vector<cache_facts> caches;
  std::optional<std::int64_t> memory_mib;
  std::optional<bool> hypervisor;       // the processor says it runs under one
  std::optional<std::string> governor;  // cpufreq's, over the usable CPUs
};

// One CPU's time since boot, in the system's ticks.
struct cpu_ticks {
  int cpu = 0;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> steal;  // none where the system does not count it
};

// What a step meets at its start.
struct step_conditions {
  std::optional<double> load_1min;
  std::optional<int> runnable;   // tasks runnable at that moment
  std::vector<cpu_ticks> ticks;  // every CPU's, to take the step's steal from
};
