/*
 * Turns plain text into escaped markup and sets finished markup into a complete HTML document.
 * Text is escaped by html_text as it enters a cell, a list item or the title; class names, the
 * page body and SVG go in as they are, so callers must pass those as finished markup. The list
 * builders return an empty string when no line holds text, which lets a caller leave out a heading
 * or write "None." instead.
 */
#include "report/html.hpp"

#include "output/names.hpp"

// Must hold no double quote, since html_page puts it unescaped into a double-quoted attribute.
const char* const report_policy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

namespace {

// A light page that prints well; wide tables scroll inside their section.
constexpr const char* style = R"(
body { font-family: sans-serif; margin: 1.5em auto; max-width: 75em; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.8em; border-bottom: 1px solid #ccc; }
.machine { font-family: monospace; background: #f4f4f4; padding: .4em .6em; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; font-size: .9em; }
th, td { padding: .2em .6em; border-bottom: 1px solid #e4e4e4; text-align: right; white-space: nowrap; }
th { background: #f0f0f0; position: sticky; top: 0; }
td.name, td.host, td.file, td.cpus, td.slowest, td.sums, td.verdict, td.fill, td.form,
td.warnings, td.started { text-align: left; }
td.warnings { white-space: normal; }
tr.slow td, tr.failed td { background: #fdecea; }
.mark { color: #b03a2e; font-weight: bold; }
.faster { color: #1e7b34; font-weight: bold; } .slower { color: #b03a2e; font-weight: bold; }
ul.warnings li { color: #8a4b00; } ul.notes li, ul.warnings li { font-family: monospace; }
dl.provenance { display: grid; grid-template-columns: max-content auto; gap: .1em 1em; }
dl.provenance dt { font-weight: bold; } dl.provenance dd { margin: 0; font-family: monospace; }
nav.pages a { margin-right: .8em; }
svg { max-width: 100%; height: auto; }
)";

}  // namespace

// shown_name has to see the raw characters, so it runs first; what it writes out is then escaped
// like the rest.
std::string html_text(std::string_view text) { return markup_escaped(shown_name(text)); }

std::string html_lines(const std::string& text, const char* list_class) {
  std::string items;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // On an empty or blank line this stops at the newline (first == end), or finds npos in
    // trailing blanks; both fail the test below, so no empty item is made.
    std::size_t first = text.find_first_not_of(' ', at);
    if (first < end) items += "<li>" + html_text(text.substr(first, end - first)) + "</li>\n";
    at = end + 1;
  }
  if (items.empty()) return {};
  return std::string("<ul class=\"") + list_class + "\">\n" + items + "</ul>\n";
}

namespace {

// One top-level item and the lines nested under it; there is no deeper level.
struct note {
  std::string line;
  std::vector<std::string> under;
};

}  // namespace

std::string html_notes(const std::string& text) {
  std::vector<note> notes;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::size_t first = text.find_first_not_of(' ', at);
    if (first < end) {
      const std::string line = text.substr(first, end - first);
      // Nested means three or more leading blanks after an item that ends in ':'. "a:", "   b", "
      // c", "d" give an item "a:" holding b and c, then an item d. Nested lines are not added to
      // notes, so back() stays the heading for the lines that follow.
      const bool nested = first - at > 2 && !notes.empty() && !notes.back().line.empty() &&
                          notes.back().line.back() == ':';
      if (nested)
        notes.back().under.push_back(line);
      else
        notes.push_back({line, {}});
    }
    at = end + 1;
  }
  if (notes.empty()) return {};
  std::string out = "<ul class=\"warnings\">\n";
  for (const note& n : notes) {
    std::string under;
    for (const std::string& u : n.under) under += "<li>" + html_text(u) + "</li>\n";
    // With 12 lines under it an item shows its list open; with 13 it folds and its summary ends in
    // "(13)".
    if (n.under.empty())
      out += "<li>" + html_text(n.line) + "</li>\n";
    else if (n.under.size() <= fold_after)
      out += "<li>" + html_text(n.line) + "\n<ul>\n" + under + "</ul></li>\n";
    else
      out += "<li><details><summary>" + html_text(n.line) + " (" + std::to_string(n.under.size()) +
             ")</summary>\n<ul>\n" + under + "</ul></details></li>\n";
  }
  return out + "</ul>\n";
}

std::string html_page(const std::string& title, const std::string& body) {
  // The policy stands ahead of the style because a policy in a meta element governs only what
  // comes after it.
  return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" + report_policy + "\">\n" +
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         "<meta name=\"generator\" content=\"relaxbench-rate\">\n" + "<title>" + html_text(title) +
         "</title>\n<style>" + style + "</style>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

std::string cell(const char* name, const std::string& text) {
  return std::string("<td class=\"") + name + "\">" + html_text(text) + "</td>";
}

std::string header_cell(const std::string& text) { return "<th>" + html_text(text) + "</th>"; }

std::string inline_svg(const std::string& svg) {
  if (svg.rfind("<?xml", 0) != 0) return svg;
  const std::size_t end = svg.find("?>");
  if (end == std::string::npos) return svg;
  // Starts past "?>" and any newlines after it, so the result begins at the next markup.
  return svg.substr(svg.find_first_not_of("\n", end + 2));
}
