/*
 * Gathers the machine facts and step conditions by reading the kernel's small text files and
 * handing their contents to the text parsers. A table that cannot be opened is mostly passed on as
 * an empty string, which the parsers turn into an absent field or an empty list, so the remaining
 * facts are still gathered. The online CPUs steer the topology and cache walks, while the usable
 * CPUs steer the governor lookup. No state is kept between calls.
 */
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "system/facts_os.hpp"
#include "system/facts_text.hpp"
#include "system/system_os.hpp"

namespace {

// At most most_table_bytes of a file; none when it cannot be opened. The
// files of /proc and /sys report a size of 0 or 4096 whatever they hold, so
// they are read to their end, not to their size.
std::optional<std::string> read_table(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char piece[4096];
  while (text.size() < most_table_bytes) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    // A signal can interrupt the read before any data arrives; that is retried, not taken for the
    // end.
    if (n < 0 && errno == EINTR) continue;
    // An error ends the loop just as the end of the file does: what was read so far is returned,
    // so a failed first read gives an empty string and not none.
    if (n <= 0) break;
    text.append(piece, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Reads may be short, so the last piece can start just under the limit and overshoot it by up to
  // 4095 bytes.
  if (text.size() > most_table_bytes) text.resize(most_table_bytes);
  return text;
}

std::optional<int> read_int(const std::string& path) {
  const std::optional<std::string> text = read_table(path);
  if (!text) return std::nullopt;
  try {
    std::size_t used = 0;
    const int v = std::stoi(*text, &used);
    // stoi stops at the first character that is no digit, so the rest is checked here: "3\n" gives
    // 3, "3K" gives none. Text without a number, or one beyond int, makes stoi throw and also ends
    // as none.
    return text->find_first_not_of(" \n", used) == std::string::npos ? std::optional<int>(v)
                                                                     : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A file that could not be read and one with an empty first line both give "", which the governor
// loop relies on to skip a CPU.
std::string first_line(const std::optional<std::string>& text) {
  if (!text) return {};
  return text->substr(0, text->find('\n'));
}

std::string cpu_dir(int cpu) { return "/sys/devices/system/cpu/cpu" + std::to_string(cpu); }

std::vector<int> online_cpus() {
  // Unreadable and malformed both end as an empty list, which os_machine_facts takes to mean
  // unknown and not zero CPUs.
  return cpu_list_of(read_table("/sys/devices/system/cpu/online").value_or(""))
      .value_or(std::vector<int>{});
}

std::vector<cache_entry> cache_entries(const std::vector<int>& cpus) {
  std::vector<cache_entry> entries;
  for (const int cpu : cpus) {
    // index0, index1, ...: a CPU has a handful; the first gap ends them.
    for (int i = 0; i < 32; ++i) {
      const std::string dir = cpu_dir(cpu) + "/cache/index" + std::to_string(i);
      const std::optional<int> level = read_int(dir + "/level");
      if (!level) break;
      cache_entry e;
      e.level = *level;
      e.type = first_line(read_table(dir + "/type"));
      e.size_kib = parse_cache_size_kib(read_table(dir + "/size").value_or(""));
      e.shared_cpus = cpu_list_of(read_table(dir + "/shared_cpu_list").value_or(""))
                          .value_or(std::vector<int>{cpu});
      entries.push_back(e);
    }
  }
  return entries;
}

}  // namespace

machine_facts os_machine_facts() {
  machine_facts f;
  struct utsname u {};
  // If uname fails, the three strings stay empty.
  if (::uname(&u) == 0) {
    f.os = u.sysname;
    f.kernel = u.release;
    f.arch = u.machine;
  }
  const cpuinfo_facts info = parse_cpuinfo(read_table("/proc/cpuinfo").value_or(""));
  f.cpu_model = info.model;
  f.cpu_family = info.family;
  f.cpu_model_number = info.model_number;
  f.cpu_stepping = info.stepping;
  f.microcode = info.microcode;
  f.hypervisor = info.hypervisor;

  const std::vector<int> online = online_cpus();
  if (!online.empty()) f.cpus_online = static_cast<int>(online.size());
  const std::vector<int> usable = os_usable_cpus();
  f.cpus_usable = static_cast<int>(usable.size());

  std::vector<cpu_place> places;
  for (const int cpu : online) {
    const std::string dir = cpu_dir(cpu) + "/topology/";
    const std::optional<int> package = read_int(dir + "physical_package_id");
    const std::optional<int> core = read_int(dir + "core_id");
    // A CPU lacking either id is left out, which makes places shorter than online and so
    // suppresses the core counts below.
    if (package && core) places.push_back({cpu, *package, *core});
  }
  // Only when every online CPU told its place: a partial count would mislead.
  if (!online.empty() && places.size() == online.size()) {
    if (const std::optional<core_counts> c = count_cores(places)) {
      f.cores = c->cores;
      f.threads_per_core = c->threads_per_core;
    }
  }
  if (const auto nodes = cpu_list_of(read_table("/sys/devices/system/node/online").value_or(""));
      nodes && !nodes->empty()) {
    f.numa_nodes = static_cast<int>(nodes->size());
  }
  f.caches = merge_caches(cache_entries(online));
  f.memory_mib = parse_meminfo_total_mib(read_table("/proc/meminfo").value_or(""));

  std::vector<std::string> governors;
  // CPUs without a governor file are passed over, so the result may speak for fewer CPUs than are
  // usable.
  for (const int cpu : usable) {
    const std::string g = first_line(read_table(cpu_dir(cpu) + "/cpufreq/scaling_governor"));
    if (!g.empty()) governors.push_back(g);
  }
  f.governor = join_governors(governors);
  return f;
}

std::vector<cpu_ticks> os_cpu_ticks() {
  return parse_proc_stat(read_table("/proc/stat").value_or(""));
}

step_conditions os_step_conditions() {
  step_conditions c;
  const load_facts load = parse_loadavg(read_table("/proc/loadavg").value_or(""));
  c.load_1min = load.load_1min;
  c.runnable = load.runnable;
  // These ticks serve as the starting snapshot; steal_share needs a second one from os_cpu_ticks
  // to compare with.
  c.ticks = os_cpu_ticks();
  return c;
}
