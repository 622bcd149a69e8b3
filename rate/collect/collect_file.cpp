#include "collect/collect_file.hpp"

#include <cstdio>

#include "collect/file_read_os.hpp"

namespace {

const char* kind_text(file_kind kind) {
  switch (kind) {
    case file_kind::directory:
      return "a directory";
    case file_kind::fifo:
      return "a FIFO";
    case file_kind::character_device:
      return "a character device";
    case file_kind::block_device:
      return "a block device";
    case file_kind::socket:
      return "a socket";
    case file_kind::pipe:
      return "a pipe";
    case file_kind::device:
      return "a device";
    default:
      return "a special file";
  }
}

collect_file refused(std::string why) {
  collect_file f;
  f.error = std::move(why);
  return f;
}

std::string unreadable(const std::string& why) { return "cannot be read: " + why; }

// Why a file of this kind and size is not read, if it is not.
std::optional<std::string> refusal(const file_status& st, std::uint64_t limit) {
  if (!st.error.empty()) return unreadable(st.error);
  if (st.kind != file_kind::regular)
    return std::string("is ") + kind_text(st.kind) + ", not a regular file";
  if (st.size > limit)
    return "is " + size_text(st.size) + ", more than the " + size_text(limit) +
           " a report or JSON file can be";
  return std::nullopt;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double v = static_cast<double>(bytes);
  int u = 0;
  while (v >= 1024 && u < 6) v /= 1024, ++u;
  char text[32];
  // Whole figures as such: 64 MiB, not 64.0 MiB.
  if (v == static_cast<double>(static_cast<std::uint64_t>(v)))
    std::snprintf(text, sizeof text, "%.0f %s", v, units[u]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", v, units[u]);
  return text;
}

std::optional<std::string> collect_file_refused(const std::string& path, std::uint64_t limit) {
  return refusal(os_file_status(path), limit);
}

std::optional<file_identity> identity_of(const std::string& path) {
  const file_status st = os_file_identity(path);
  if (!st.error.empty() || (!st.volume && !st.index)) return std::nullopt;
  return file_identity{st.volume, st.index};
}

collect_file read_collect_file(const std::string& path, std::uint64_t limit) {
  // A device is not even opened: opening some has effects of its own.
  if (auto why = collect_file_refused(path, limit)) return refused(*why);
  input_file in(path);
  if (!in.error().empty()) return refused(unreadable(in.error()));
  // Asked again of the file opened, not of the name, which may have changed.
  const file_status st = in.status();
  if (auto why = refusal(st, limit)) return refused(*why);
  // The size it had when opened; whatever it does meanwhile, no more than
  // limit bytes are read.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.size));
  char chunk[1 << 16];
  for (;;) {
    const long long n = in.read(chunk, sizeof chunk);
    if (n < 0) return refused(unreadable(in.error()));
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit)
      return refused("grew past the " + size_text(limit) + " a report or JSON file can be");
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  collect_file f;
  f.bytes = std::move(bytes);
  f.volume = st.volume;
  f.index = st.index;
  return f;
}
