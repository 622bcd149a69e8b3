#pragma once
#include <optional>
#include <string>

// Makes dir (and its parents); the reason on failure.
std::optional<std::string> make_dir(const std::string& dir);
