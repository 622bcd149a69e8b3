#define WIN32_LEAN_AND_MEAN
#include <intrin.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "system/facts_os.hpp"
#include "system/facts_text.hpp"
#include "system/system_os.hpp"
#include "system/wide_win32.hpp"

namespace {

// The version Windows itself reports: GetVersionEx answers what the
// program's manifest claims to support, RtlGetVersion does not.
std::string windows_version() {
  using rtl_get_version = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return {};
  const auto get = reinterpret_cast<rtl_get_version>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (get == nullptr || get(&v) != 0) return {};
  return std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
         std::to_string(v.dwBuildNumber);
}

std::string native_arch() {
  SYSTEM_INFO s{};
  ::GetNativeSystemInfo(&s);
  switch (s.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case PROCESSOR_ARCHITECTURE_ARM:
      return "arm";
    default:
      return "unknown";
  }
}

std::optional<std::string> processor_name() {
  wchar_t name[256] = {};
  DWORD size = sizeof name - sizeof name[0];  // room for a terminator it may not write
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string s = narrow(name);
  // Some processors pad their name with blanks.
  const std::size_t first = s.find_first_not_of(' ');
  const std::size_t last = s.find_last_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  return s.substr(first, last - first + 1);
}

// Every record of one relation, or none when the system will not say.
std::vector<char> processor_relations(LOGICAL_PROCESSOR_RELATIONSHIP relation) {
  DWORD size = 0;
  ::GetLogicalProcessorInformationEx(relation, nullptr, &size);
  if (size == 0 || size > (1u << 24)) return {};
  std::vector<char> buffer(size);
  if (!::GetLogicalProcessorInformationEx(
          relation, reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()),
          &size)) {
    return {};
  }
  buffer.resize(size);
  return buffer;
}

template <typename each>
void for_each_relation(const std::vector<char>& buffer, each&& f) {
  // Records are as long as their Size says, often shorter than the struct
  // (whose union is as long as its longest member): only the head is fixed.
  constexpr std::size_t head = sizeof(LOGICAL_PROCESSOR_RELATIONSHIP) + sizeof(DWORD);
  for (std::size_t at = 0; at + head <= buffer.size();) {
    const auto* r = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(&buffer[at]);
    if (r->Size < head || at + r->Size > buffer.size()) break;
    f(*r);
    at += r->Size;
  }
}

int cpus_of(const GROUP_AFFINITY& g) { return std::popcount(static_cast<std::uint64_t>(g.Mask)); }

void add_topology(machine_facts& f) {
  int cores = 0, threads = 0;
  for_each_relation(processor_relations(RelationProcessorCore), [&](const auto& r) {
    ++cores;
    int n = 0;
    for (WORD g = 0; g < r.Processor.GroupCount; ++g) n += cpus_of(r.Processor.GroupMask[g]);
    threads = std::max(threads, n);
  });
  if (cores > 0) {
    f.cores = cores;
    f.threads_per_core = threads;
  }
  int nodes = 0;
  for_each_relation(processor_relations(RelationNumaNode), [&](const auto&) { ++nodes; });
  if (nodes > 0) f.numa_nodes = nodes;
  std::vector<cache_entry> entries;
  int instance = 0;
  for_each_relation(processor_relations(RelationCache), [&](const auto& r) {
    const CACHE_RELATIONSHIP& c = r.Cache;
    cache_entry e;
    e.level = c.Level;
    e.type = c.Type == CacheData          ? "Data"
             : c.Type == CacheInstruction ? "Instruction"
             : c.Type == CacheUnified     ? "Unified"
                                          : "Trace";
    e.size_kib = static_cast<std::int64_t>(c.CacheSize / 1024);
    // Each record is one cache: the CPUs it names stand for it, offset by its
    // group so that caches of different groups stay apart.
    for (int k = 0; k < 64; ++k) {
      if ((c.GroupMask.Mask >> k) & 1) e.shared_cpus.push_back(c.GroupMask.Group * 64 + k);
    }
    if (e.shared_cpus.empty()) e.shared_cpus.push_back(-1 - instance);
    ++instance;
    entries.push_back(e);
  });
  f.caches = merge_caches(entries);
}

void add_signature(machine_facts& f) {
  int regs[4] = {};
  __cpuid(regs, 0);
  if (regs[0] < 1) return;
  __cpuid(regs, 1);
  const cpu_signature s = decode_cpu_signature(static_cast<std::uint32_t>(regs[0]));
  f.cpu_family = s.family;
  f.cpu_model_number = s.model;
  f.cpu_stepping = s.stepping;
  // ECX bit 31: the bit a hypervisor sets for its guests (Linux's flag).
  f.hypervisor = ((static_cast<std::uint32_t>(regs[2]) >> 31) & 1) != 0;
}

}  // namespace

machine_facts os_machine_facts() {
  machine_facts f;
  f.os = "Windows";
  f.kernel = windows_version();
  f.arch = native_arch();
  f.cpu_model = processor_name();
  add_signature(f);
  const DWORD online = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (online > 0) f.cpus_online = static_cast<int>(online);
  f.cpus_usable = static_cast<int>(os_usable_cpus().size());
  add_topology(f);
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  if (::GlobalMemoryStatusEx(&m)) f.memory_mib = static_cast<std::int64_t>(m.ullTotalPhys >> 20);
  // No microcode revision nor governor: Windows has no public equivalent.
  return f;
}

// Windows counts neither steal nor a load average.
std::vector<cpu_ticks> os_cpu_ticks() { return {}; }

step_conditions os_step_conditions() { return {}; }
