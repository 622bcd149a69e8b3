/*
 * Writes node figures and verdicts in Prometheus's text format, and turns a UTC time into the Unix
 * seconds that such samples use. prom_text builds each family whole, its HELP and TYPE lines
 * before its samples, since the format wants a family's lines together. A figure that a node lacks
 * gives no sample, while the verdict family has a line for each pair of node and verdict word.
 * Given counts, it adds the collect's totals and threshold last.
 */
#include "output/prom_text.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

// 17 significant digits bring a finite double back exactly when the text is read.
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A label's value as the format takes it: \ " and line feed escaped; a byte
// that is not printable ASCII as \xHH, so that the file stays UTF-8.
std::string label_value(std::string_view v) {
  std::string out;
  for (const char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else if (b < 0x20 || b >= 0x7f) {
      char hex[8];
      // Two backslashes reach the file, because the format knows no \x escape: byte E9 is written
      // as \\xE9 and read back as \xE9.
      std::snprintf(hex, sizeof hex, "\\\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// more is a label already written and escaped. Node n1 with verdict="ok" gives
// {node="n1",verdict="ok"}; with neither, the result is empty, without braces.
std::string labels(const prom_node& n, const std::string& more = {}) {
  std::string in;
  if (n.node) in = "node=\"" + label_value(*n.node) + "\"";
  if (!more.empty()) in += (in.empty() ? "" : ",") + more;
  return in.empty() ? "" : "{" + in + "}";
}

void family(std::string& out, const char* name, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// A gauge with one sample a node that has the figure.
void gauge(std::string& out, const std::vector<prom_node>& nodes, const char* name,
           const char* help, const std::function<std::optional<double>(const prom_node&)>& of) {
  // Gathered first, so that a figure no node has leaves no HELP and TYPE lines without a sample.
  std::string samples;
  for (const prom_node& n : nodes)
    if (auto v = of(n)) samples += name + labels(n) + " " + number(*v) + "\n";
  if (samples.empty()) return;
  family(out, name, help);
  out += samples;
}

}  // namespace

std::string prom_text(const std::vector<prom_node>& nodes, const collect_verdicts* counts) {
  std::string out;
  gauge(out, nodes, "relaxbench_node_flops",
        "Sum of the rates of the node's copies in its last run, in floating-point operations "
        "per second.",
        [](const prom_node& n) {
          return n.mflops ? std::optional<double>(*n.mflops * 1e6) : std::nullopt;
        });
  gauge(out, nodes, "relaxbench_node_copies",
        "Copies of the benchmark the node's last run counted.", [](const prom_node& n) {
          return n.copies ? std::optional<double>(*n.copies) : std::nullopt;
        });
  gauge(out, nodes, "relaxbench_node_fill",
        "1 when the node's last run kept every CPU busy with load copies, 0 when not.",
        [](const prom_node& n) {
          // Whether it is known comes first, then its value: a fill of false is a sample of 0, an
          // unknown one no sample.
          return n.fill ? std::optional<double>(*n.fill ? 1 : 0) : std::nullopt;
        });
  gauge(out, nodes, "relaxbench_node_last_run_timestamp_seconds",
        "When the node's last run ended, in seconds since the Unix epoch.",
        [](const prom_node& n) { return n.ended; });
  family(out, "relaxbench_node_verdict",
         "1 for the node's verdict (ok, slow, slow_reference, failed, other_processor, missing, "
         "too_few_peers), 0 for the others.");
  // Words that are not the node's are written as 0, so its set of series stays the same when its
  // verdict changes.
  for (const prom_node& n : nodes)
    for (std::string_view word : verdict_words)
      out += "relaxbench_node_verdict" + labels(n, "verdict=\"" + std::string(word) + "\"") + " " +
             (word == verdict_word(n.verdict) ? "1" : "0") + "\n";
  if (!counts) return out;
  family(out, "relaxbench_collect_nodes", "Nodes of the collect with each verdict.");
  for (std::string_view word : verdict_words) {
    int k = 0;
    // Counted from the collect's own nodes, not from the nodes argument; a word that no node has
    // still gets its 0.
    for (const node_verdict& n : counts->nodes) k += verdict_word(n.kind) == word;
    out += "relaxbench_collect_nodes{verdict=\"" + std::string(word) + "\"} " + std::to_string(k) +
           "\n";
  }
  family(out, "relaxbench_collect_threshold_ratio",
         "The fraction below its peers' median (or its reference) by which a node is slow.");
  out += "relaxbench_collect_threshold_ratio " + number(counts->threshold) + "\n";
  return out;
}

std::optional<double> unix_seconds(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.mmm]Z
  if (t.size() != 20 && t.size() != 24) return std::nullopt;
  const auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t.back() != 'Z' || (t.size() == 24 && t[19] != '.'))
    return std::nullopt;
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2),
             mi = digits(14, 2), s = digits(17, 2);
  const auto ms = t.size() == 24 ? digits(20, 3) : std::optional<int>(0);
  // A second of 60, a leap second, passes and counts as the first second of the next minute.
  if (!y || !mo || !d || !h || !mi || !s || !ms || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 ||
      *h > 23 || *mi > 59 || *s > 60)
    return std::nullopt;
  // Days from the civil date, by 400-year eras of 146097 days.
  const std::int64_t yy = *y - (*mo <= 2);
  // Years start in March here, so that the leap day comes last. Division rounds toward zero, hence
  // the 399: January of year 0 has yy -1, which belongs to era -1.
  const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const std::int64_t yoe = yy - era * 400;
  const std::int64_t doy = (153 * (*mo + (*mo > 2 ? -3 : 9)) + 2) / 5 + *d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2027-01-03, yy is 2026, era 5, yoe 26, doy 308 and doe 9804, so days is 20821; 1970-01-01
  // gives 0.
  const std::int64_t days = era * 146097 + doe - 719468;
  return static_cast<double>(days * 86400 + *h * 3600 + *mi * 60 + *s) + *ms / 1000.0;
}
