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

// The file a write of path replaces: a symbolic link's target (followed to
// the end of a chain), as a shell's redirection writes it; path itself
// otherwise.
std::string written_path(const std::string& path);

// A file the command line names: the option, the path, and whether the mode
// writes it (an output) or reads it (an input); made: an input the mode
// makes when it is missing (the store), named by its path until it exists.
struct named_file {
  std::string option;
  std::string path;
  bool written = false;
  bool made = false;
};

// Two names of one file, by identity (device and inode, or what Windows
// tells of it), not by spelling: two outputs would leave only the last, an
// output would replace what the mode reads, an input given twice would be
// counted twice. The caller leaves out what is no file (--json -, a
// standard stream). The first clash, in
// the order given: "--json and --svg name the same file, r", "--html s.db
// and --store s.db name the same file: the output would replace what is
// read", "--compare: ./a.json is the same file as a.json".
std::optional<std::string> shared_file_fault(const std::vector<named_file>& files);

// Whether two names are one file (or directory), as shared_file_fault tells.
bool same_file(const std::string& a, const std::string& b);

// Writes bytes to an open stream and flushes it: a full disk, a closed or
// broken standard output is a lost result. "standard output: <reason>".
std::optional<std::string> write_stream(std::FILE* f, const std::string& bytes,
                                        const std::string& name);
