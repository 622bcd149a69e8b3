#pragma once
#include <string_view>

// The prompt of the closing pause. "<CR>" is literal text, and the prompt ends
// with a bare line feed, unlike the CR LF of the report lines.
inline constexpr std::string_view pause_prompt{"Pause - Enter command<CR> or <CR> to continue.\n"};
static_assert(pause_prompt.size() == 47);

// Holds the console open after the report: writes the prompt and runs each
// line read from standard input as a command, until an empty line, the end of
// input or a failed read.
void closing_pause();
