#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "collect/collect_file.hpp"

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

collect_file refused(std::string why) {
  collect_file f;
  f.error = std::move(why);
  return f;
}

// Why a file of this kind and size is not read, if it is not.
std::optional<std::string> refusal(const struct stat& st, std::uint64_t limit) {
  if (!S_ISREG(st.st_mode))
    return std::string("is ") + kind_of(st.st_mode) + ", not a regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit)
    return "is " + size_text(size) + ", more than the " + size_text(limit) +
           " a report or JSON file can be";
  return std::nullopt;
}

struct closer {
  int fd;
  ~closer() { ::close(fd); }
};

}  // namespace

std::optional<std::string> collect_file_refused(const std::string& path, std::uint64_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  return refusal(st, limit);
}

collect_file read_collect_file(const std::string& path, std::uint64_t limit) {
  // A device is not even opened: opening some has effects of its own.
  if (auto why = collect_file_refused(path, limit)) return refused(*why);
  // Non-blocking, so that opening a FIFO does not wait for its writer; the
  // kind and size are then asked again of the file opened, not of the name,
  // which may have changed since.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refused(std::string("cannot be read: ") + std::strerror(errno));
  const closer guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refused(std::string("cannot be read: ") + std::strerror(errno));
  if (auto why = refusal(st, limit)) return refused(*why);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The size it had when opened; whatever it does meanwhile, no more than
  // limit bytes are read.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit)
      return refused("grew past the " + size_text(limit) + " a report or JSON file can be");
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  collect_file f;
  f.bytes = std::move(bytes);
  return f;
}
