#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Outputs written whole or not at all, and their paths checked before any
// copy runs, so that a long run never ends in a lost or half-written result.

// Writes bytes to a new file beside path, then renames it over path: a
// reader sees the old file or the new one, never part of either. The
// path and the system's reason on failure; the new file is then removed.
std::optional<std::string> write_whole(const std::string& path, const std::string& bytes);

// Whether the option's path can be written, checked as the write will be
// done: not empty, not a directory or other non-regular file (a device, a
// FIFO: opening one could block or write nowhere), in a directory where a
// file can be made. "--json /proc/x.json: cannot be written: <reason>".
std::optional<std::string> output_fault(const std::string& option, const std::string& path);

// The outputs one run writes (option and path; "-" for standard output is
// not a path): two that name one file would leave only the last.
std::optional<std::string> shared_output_fault(
    const std::vector<std::pair<std::string, std::string>>& outputs);

// Writes bytes to an open stream and flushes it: a full disk, a closed or
// broken standard output is a lost result. "standard output: <reason>".
std::optional<std::string> write_stream(std::FILE* f, const std::string& bytes,
                                        const std::string& name);
