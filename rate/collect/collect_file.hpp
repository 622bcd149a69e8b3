#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Above any report (about 1 KB) or rate run's JSON (a few hundred bytes a
// copy: a node of 256 CPUs run at every count from 1 to 256 writes about
// 8 MiB): a --collect file beyond it is refused unread.
constexpr std::uint64_t collect_file_limit = std::uint64_t{64} << 20;

// A --collect file's bytes, or the one-line reason it is not read: missing or
// unreadable, not a regular file (a directory, a FIFO, a device), or larger
// than limit. The kind and size are those of the file opened, checked before
// a byte is read, and no more than limit bytes are read whatever it does
// meanwhile; opening it never waits for a writer.
struct collect_file {
  std::optional<std::string> bytes;
  std::string error;  // "is a directory", "is 80 GiB, ...": follows the name
};

collect_file read_collect_file(const std::string& path, std::uint64_t limit = collect_file_limit);

// The reason read_collect_file would refuse the file, asked of its name
// without opening it (by its kind and size as the system says), so that all
// of a command line's files can be checked before any is read; none when it
// may be read. Windows tells a pipe or a device only once it is opened.
std::optional<std::string> collect_file_refused(const std::string& path,
                                                std::uint64_t limit = collect_file_limit);

// Above what a collect of many nodes needs (a thousand nodes' JSON of a few
// hundred KiB each), and low enough that what is read and kept of it stays
// within a machine's memory: the files of one --collect, together.
constexpr std::uint64_t collect_total_limit = std::uint64_t{256} << 20;

// Why the files, together, are not read: their sizes as the system says
// sum to more than limit ("hold 300 MiB together, more than the 256 MiB a
// --collect reads"); none when they may be. Each file is then read with
// what is left of limit as its own bound, should it grow meanwhile.
std::optional<std::string> collect_total_refused(const std::vector<std::string>& paths,
                                                 std::uint64_t limit = collect_total_limit);

// "64 MiB", "1.5 GiB", "900 bytes": a size as the messages give it.
std::string size_text(std::uint64_t bytes);
