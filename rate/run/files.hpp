#pragma once
#include <optional>
#include <string>

// Writes bytes to a file exactly, replacing it; the one-line reason on failure.
std::optional<std::string> write_file(const std::string& path, const std::string& bytes);

// Why a file could not be written at path, checked before any copy runs so a
// long run does not end in a lost result: its directory must exist.
std::optional<std::string> unwritable(const std::string& path);

// Makes dir (and its parents); the reason on failure.
std::optional<std::string> make_dir(const std::string& dir);
