#pragma once
#include <string>
#include <string_view>
#include <vector>

// The frame of a report page and the escaping every text in it goes through.
// A page is one self-contained HTML file: inline CSS and SVG, no script, and
// a Content-Security-Policy that forbids every fetch, so that it opens from a
// disk or a mail and can reach nothing.

// The policy the page's meta element carries: nothing may be fetched or run;
// only the page's own style element and attributes apply.
extern const char* const report_policy;

// Text for an element's content or a quoted attribute: a name read from a
// file made safe to show (shown_name: control and reordering characters
// written out) and then its markup escaped, so that it is text, never tags.
std::string html_text(std::string_view text);

// Each line of text (ended by '\n') as an item of a list; nothing for none.
// Leading blanks are dropped: the terminal's indentation is the list's here.
std::string html_lines(const std::string& text, const char* list_class);

// The lines the table prints under its rows, as a list: a line ending in ':'
// with the more indented lines under it is an item with its own list, folded
// (<details>, no script) when it holds more than fold_after lines, so that
// a long list of slow nodes does not bury the page.
constexpr std::size_t fold_after = 12;
std::string html_notes(const std::string& text);

// A whole page: doctype, charset, the policy, the style, the title (escaped)
// and the body as given.
std::string html_page(const std::string& title, const std::string& body);

// A table cell: <td class="name">text</td>, the text escaped.
std::string cell(const char* name, const std::string& text);
std::string header_cell(const std::string& text);

// An SVG document embedded in the page: its XML declaration dropped.
std::string inline_svg(const std::string& svg);
