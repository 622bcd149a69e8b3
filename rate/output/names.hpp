#pragma once
#include <string>
#include <string_view>

// A host or file name as it may be printed on a terminal: control characters
// (C0, DEL, C1), the marks that reorder text on screen (bidirectional
// overrides and isolates) and bytes that are not UTF-8 are written as \n,
// \r, \t or \xHH per byte, so that a name read from a file can neither move
// the cursor, nor start an escape sequence, nor forge a row.
std::string shown_name(std::string_view name);

// Text for XML or HTML markup (an element's content or a quoted attribute):
// & < > " ' written as entities, so that it is text, never tags. A name read
// from a file goes through shown_name first.
std::string markup_escaped(std::string_view text);

// The first most characters of text (UTF-8 characters; a byte that is not
// UTF-8 counts as one), and "\u2026" in place of the rest when there is more:
// a name cut to fit is never cut inside a character.
std::string cut_text(std::string_view text, std::size_t most);
