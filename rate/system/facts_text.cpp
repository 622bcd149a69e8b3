/*
 * Parses kernel text tables into facts and derives counts, groupings and dates from them, without
 * opening a file. The table parsers share helpers that eat a view from its front: next_line cuts a
 * line off the text, next_token cuts a word off the line, and whole_number takes a word only if
 * all of it is a number. The views point into the caller's text, so what is returned to callers is
 * copied into strings and numbers. The environment and the clock are read only by two thin
 * wrappers around functions that work from their arguments.
 */
#include "system/facts_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <variant>

#include "system/cpu_list.hpp"

namespace {

// A CPU number no machine reaches; a list or table beyond it is malformed.
constexpr int most_cpu = 1 << 20;

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The next line of text (without its line end), consumed from text.
std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  // The last line may lack a newline; then everything is consumed, which is what ends the callers'
  // loops.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// The next token of text separated by blanks, consumed from text.
std::string_view next_token(std::string_view& text) {
  text = trim(text);
  // npos is the largest size, so min picks the nearer separator, or npos when neither occurs. Once
  // the text is used up the token is empty, which callers take as the end.
  const std::size_t end = std::min(text.find(' '), text.find('\t'));
  const std::string_view token = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return token;
}

// The whole of s as a number, else none.
template <typename T>
std::optional<T> whole_number(std::string_view s) {
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Demanding that parsing reach the end rejects trailing text such as "12kB"; a value too large
  // for T is rejected through ec.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Text fit to keep as a field: printable ASCII and not too long.
std::optional<std::string> printable(std::string_view s) {
  if (s.empty() || s.size() > 256) return std::nullopt;
  for (const char c : s) {
    if (c < ' ' || c > '~') return std::nullopt;
  }
  return std::string(s);
}

}  // namespace

cpuinfo_facts parse_cpuinfo(std::string_view text) {
  cpuinfo_facts f;
  bool seen = false;
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    // The first processor's block ends at the first blank line.
    if (trim(line).empty()) {
      // Blank lines ahead of the first block are skipped; one after it ends the parse, so later
      // processors cannot overwrite these fields.
      if (seen) break;
      continue;
    }
    seen = true;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (key == "model name") f.model = printable(value);
    if (key == "cpu family") f.family = whole_number<int>(value);
    if (key == "model") f.model_number = whole_number<int>(value);
    if (key == "stepping") f.stepping = whole_number<int>(value);
    if (key == "microcode") f.microcode = printable(value);
    if (key == "flags") {
      std::string_view flags = value;
      // Finding a flags line turns none into false; only the hypervisor word turns that into true.
      f.hypervisor = false;
      while (!flags.empty()) {
        if (next_token(flags) == "hypervisor") f.hypervisor = true;
      }
    }
  }
  return f;
}

std::optional<std::vector<int>> cpu_list_of(std::string_view text) {
  text = trim(text);
  // An empty list is valid here and differs from none, which means malformed. It must be caught
  // first, since parse_cpu_list rejects empty text.
  if (text.empty()) return std::vector<int>{};
  auto parsed = parse_cpu_list(text, most_cpu, false);
  if (auto* cpus = std::get_if<std::vector<int>>(&parsed)) return std::move(*cpus);
  return std::nullopt;
}

std::optional<std::int64_t> parse_meminfo_total_mib(std::string_view text) {
  while (!text.empty()) {
    std::string_view line = next_line(text);
    // Each next_token call shortens line, so after the label and the number only the unit may
    // remain. "MemTotal: 16384000 kB" gives 16384000 / 1024 = 16000.
    if (next_token(line) != "MemTotal:") continue;
    const auto kib = whole_number<std::int64_t>(next_token(line));
    if (!kib || *kib < 0 || trim(line) != "kB") return std::nullopt;
    return *kib / 1024;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_cache_size_kib(std::string_view text) {
  text = trim(text);
  std::int64_t scale_kib = 0;  // 0: bytes
  if (!text.empty()) {
    const char unit = text.back();
    scale_kib = unit == 'K' ? 1 : unit == 'M' ? 1024 : unit == 'G' ? 1024 * 1024 : 0;
    // The unit must go before whole_number sees the text. "1M" becomes 1 * 1024 = 1024 KiB, while
    // "32768" has no unit, counts as bytes and gives 32.
    if (scale_kib != 0) text.remove_suffix(1);
  }
  const auto n = whole_number<std::int64_t>(text);
  // The cap keeps the multiplication in range: 2^40 times the largest scale, 2^20, is 2^60, which
  // fits 64 signed bits.
  if (!n || *n < 0 || *n > (std::int64_t{1} << 40)) return std::nullopt;
  return scale_kib == 0 ? *n / 1024 : *n * scale_kib;
}

load_facts parse_loadavg(std::string_view text) {
  load_facts f;
  f.load_1min = whole_number<double>(next_token(text));
  // from_chars also reads "nan" and "inf". NaN fails every comparison, so the negated range test
  // drops it too.
  if (f.load_1min && !(*f.load_1min >= 0 && *f.load_1min < 1e9)) f.load_1min.reset();
  // The 5- and 15-minute averages are skipped to reach the task counts. In "0.52 0.58 0.59 2/873
  // 12345" the fourth token is "2/873", giving 2 runnable.
  next_token(text);
  next_token(text);
  const std::string_view tasks = next_token(text);  // runnable/all
  f.runnable = whole_number<int>(tasks.substr(0, tasks.find('/')));
  if (f.runnable && *f.runnable < 0) f.runnable.reset();
  return f;
}

std::vector<cpu_ticks> parse_proc_stat(std::string_view text) {
  std::vector<cpu_ticks> all;
  while (!text.empty()) {
    std::string_view line = next_line(text);
    const std::string_view name = next_token(line);
    // "cpu" alone is the sum over CPUs; "cpuN" is CPU N.
    if (name.size() < 4 || name.substr(0, 3) != "cpu") continue;
    const auto cpu = whole_number<int>(name.substr(3));
    if (!cpu || *cpu < 0 || *cpu > most_cpu) continue;
    // user nice system idle iowait irq softirq steal guest guest_nice: guest
    // time is counted in user already, so the total stops at steal.
    std::vector<std::uint64_t> fields;
    bool ok = true;
    while (ok && fields.size() < 8) {
      const std::string_view token = next_token(line);
      if (token.empty()) break;
      const auto v = whole_number<std::uint64_t>(token);
      ok = v.has_value();
      if (ok) fields.push_back(*v);
    }
    // A bad field drops the whole line, and a line needs at least user, nice, system and idle.
    // "cpu0 100 0 50 800 10 0 5 35 0 0" gives a total of 1000 and a steal of 35; with fewer than
    // eight fields, steal stays none.
    if (!ok || fields.size() < 4) continue;
    cpu_ticks t;
    t.cpu = *cpu;
    for (const std::uint64_t v : fields) t.total += v;
    if (fields.size() == 8) t.steal = fields[7];
    all.push_back(t);
  }
  return all;
}

std::optional<double> steal_share(const std::vector<cpu_ticks>& start,
                                  const std::vector<cpu_ticks>& end, const std::vector<int>& cpus) {
  const auto find = [](const std::vector<cpu_ticks>& ticks, int cpu) -> const cpu_ticks* {
    for (const cpu_ticks& t : ticks) {
      if (t.cpu == cpu) return &t;
    }
    return nullptr;
  };
  std::uint64_t total = 0, steal = 0;
  for (const int cpu : cpus) {
    const cpu_ticks* a = find(start, cpu);
    const cpu_ticks* b = find(end, cpu);
    // A counter that went back (a CPU taken off line and back) says nothing.
    if (!a || !b || !a->steal || !b->steal || b->total < a->total || *b->steal < *a->steal) {
      return std::nullopt;
    }
    // The ticks are unsigned, so these subtractions depend on the check above to avoid wrapping.
    // CPUs are weighted by their ticks: steals of 30 and 10 out of 1000 each give 40 / 2000 =
    // 0.02.
    total += b->total - a->total;
    steal += *b->steal - *a->steal;
  }
  if (total == 0) return std::nullopt;
  return static_cast<double>(steal) / static_cast<double>(total);
}

std::optional<core_counts> count_cores(const std::vector<cpu_place>& places) {
  std::map<std::pair<int, int>, int> threads;
  // Core ids can repeat across packages, so the pair is the key. Places (0,0), (0,0), (0,1) and
  // (1,0) make 3 cores with at most 2 threads on one.
  for (const cpu_place& p : places) ++threads[{p.package, p.core}];
  if (threads.empty()) return std::nullopt;
  core_counts c;
  c.cores = static_cast<int>(threads.size());
  for (const auto& [core, n] : threads) c.threads_per_core = std::max(c.threads_per_core, n);
  return c;
}

std::vector<cache_facts> merge_caches(const std::vector<cache_entry>& entries) {
  // Each CPU lists the caches it uses: one cache shared by 8 CPUs appears 8
  // times, once per CPU, with the same set of CPUs.
  std::set<std::tuple<int, std::string, std::vector<int>>> distinct;
  std::map<std::tuple<int, std::string, std::int64_t, int>, cache_facts> kinds;
  for (const cache_entry& e : entries) {
    std::vector<int> shared = e.shared_cpus;
    // Sorted so that the same CPUs listed in another order still count as the same cache.
    std::sort(shared.begin(), shared.end());
    if (!distinct.insert({e.level, e.type, shared}).second) continue;
    const int sharing = static_cast<int>(shared.size());
    // An unknown size is keyed as -1, which no parsed size can be, so such caches form a kind of
    // their own. Sixteen CPUs in two groups of 8, each sharing one cache of equal level, type and
    // size, end as one kind with sharing 8 and 2 instances.
    cache_facts& k = kinds[{e.level, e.type, e.size_kib.value_or(-1), sharing}];
    k.level = e.level;
    k.type = e.type;
    k.size_kib = e.size_kib;
    k.sharing = sharing;
    ++k.instances;
  }
  std::vector<cache_facts> out;
  for (const auto& [key, k] : kinds) out.push_back(k);
  return out;
}

std::optional<std::string> join_governors(const std::vector<std::string>& governors) {
  // The set removes repeats and sorts, so the result does not depend on CPU order: powersave,
  // performance, powersave gives "performance,powersave".
  const std::set<std::string> distinct(governors.begin(), governors.end());
  std::string all;
  for (const std::string& g : distinct) all += (all.empty() ? "" : ",") + g;
  if (all.empty()) return std::nullopt;
  return all;
}

cpu_signature decode_cpu_signature(std::uint32_t eax) {
  cpu_signature s;
  const auto field = [&](int shift, std::uint32_t mask) {
    return static_cast<int>((eax >> shift) & mask);
  };
  // For 0x906EA the stepping is 10, the base family 6 and the base model 14; the extended model 9
  // is shifted up to 144, giving model 158. For 0x800F12 the family is 15 + 8 = 23.
  s.stepping = field(0, 0xF);
  const int base_family = field(8, 0xF);
  // The extended family adds only to family 15, the extended model only to
  // families 6 and 15.
  s.family = base_family == 0xF ? base_family + field(20, 0xFF) : base_family;
  s.model = field(4, 0xF);
  if (base_family == 0x6 || base_family == 0xF) s.model += field(16, 0xF) << 4;
  return s;
}

launcher_ids read_launcher(
    const std::function<std::optional<std::string>(const char* name)>& lookup) {
  const auto id = [&](const char* name) -> std::optional<std::string> {
    std::optional<std::string> v = lookup(name);
    if (!v || v->empty() || v->size() > 64) return std::nullopt;
    for (const char c : *v) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("._:@,[]+-").find(c) != std::string_view::npos;
      if (!ok) return std::nullopt;
    }
    return v;
  };
  launcher_ids ids;
  // The job id decides whether there is a Slurm record at all; the other ids may each be none
  // within it.
  if (auto job = id("SLURM_JOB_ID")) {
    ids.slurm = slurm_ids{job, id("SLURM_STEP_ID"), id("SLURM_PROCID"), id("SLURM_NODEID"),
                          id("SLURMD_NODENAME")};
  }
  // Here the rank is the deciding variable, and the job may stay none.
  if (auto rank = id("OMPI_COMM_WORLD_RANK")) {
    // The job's name moved between Open MPI's run-time layers.
    std::optional<std::string> job = id("OMPI_MCA_ess_base_jobid");
    // The names are tried in turn until one yields a usable value; a value that id rejects falls
    // through just like an unset one.
    if (!job) job = id("OMPI_MCA_orte_ess_jobid");
    if (!job) job = id("PMIX_NAMESPACE");
    ids.open_mpi = open_mpi_ids{job, rank, id("OMPI_COMM_WORLD_SIZE")};
  }
  return ids;
}

launcher_ids launcher_from_environment() {
  return read_launcher([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    // Copied at once, because the pointer from getenv may not survive a later change to the
    // environment.
    return std::string(v);
  });
}

std::string format_utc(std::chrono::system_clock::time_point t, bool milliseconds) {
  using namespace std::chrono;
  const auto ms = floor<std::chrono::milliseconds>(t).time_since_epoch().count();
  // Plain division rounds toward zero, which would break times before 1970. At -1 ms this gives
  // second -1 with 999 ms left over, printed as 1969-12-31T23:59:59.999Z.
  const auto floor_div = [](std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
  };
  const std::int64_t secs = floor_div(ms, 1000);
  const std::int64_t days = floor_div(secs, 86400);
  const std::int64_t in_day = secs - days * 86400;
  // Days since 1970-01-01 to a proleptic Gregorian date, by 400-year eras of
  // 146097 days counted from 0000-03-01 (so that a leap day ends a year).
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Year of the era: the leap days passed so far are taken out so that 365 divides evenly. For
  // 1970-01-01, z is 719468, era 4 and doe 135080, so yoe is 134991 / 365 = 369 and doy below is
  // 306.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them from there span 153 days. Day 306 gives mp 10
  // and day 1, hence January; January and February belong to the next calendar year, so the year
  // is 369 + 1600 + 1 = 1970.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Room for six fields of any 64-bit value, so that none is cut.
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(in_day / 3600),
                static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
  std::string out = text;
  if (milliseconds) {
    // The buffer can be reused because out already holds its own copy of the date. Since secs was
    // rounded down, the remainder lies in 0 to 999 and fits three digits.
    std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms - secs * 1000));
    out += text;
  }
  return out + "Z";
}

std::string utc_now() { return format_utc(std::chrono::system_clock::now(), true); }
