#pragma once
#include <optional>
#include <string>

// The platform's half of writing outputs.

// Makes path, which must not exist, holding bytes and flushed to the file
// system; the system's reason on failure (the file may then exist, partly
// written). With like, a file it is to replace: when that exists, the new
// one takes its permissions (and, where allowed, its owner and group), as a
// file rewritten in place keeps them.
std::optional<std::string> os_write_new_file(const std::string& path, const std::string& bytes,
                                             const std::string& like = {});

// Replaces to with from in one step; the system's reason on failure.
std::optional<std::string> os_replace_file(const std::string& from, const std::string& to);

// To be called first in main. A standard stream closed at the start gets a
// descriptor that refuses writes, so that no file this process opens takes
// its number (and a write to it fails, and is reported); a write beyond the
// file size limit fails with an error to report instead of ending the
// process (POSIX: SIGXFSZ ignored), and so is a write to a closed pipe
// (SIGPIPE ignored: the write fails with EPIPE).
void os_prepare_outputs();
