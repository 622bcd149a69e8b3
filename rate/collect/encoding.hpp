#pragma once
#include <optional>
#include <string>
#include <string_view>

// Why a collected file is in an encoding other than plain UTF-8 (a report is
// ASCII, a rate JSON UTF-8), said so that its owner knows what to do: a
// byte-order mark, UTF-16 or UTF-32 with or without one (PowerShell's
// redirection writes UTF-16). None for any other bytes, which the readers
// then judge.
std::optional<std::string> encoding_fault(std::string_view bytes);
