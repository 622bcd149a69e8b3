/*
 * Answers what a name or an open descriptor is through stat and fstat, and reads the descriptor
 * piece by piece. Both questions end in the same conversion, so a status taken from the name and
 * one taken from the open file can be compared field by field. Failures become text from errno,
 * which has to be read before another call can change it.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "collect/file_read_os.hpp"

namespace {

file_status status_of(const struct stat& st) {
  file_status s;
  const mode_t m = st.st_mode;
  s.kind = S_ISREG(m)    ? file_kind::regular
           : S_ISDIR(m)  ? file_kind::directory
           : S_ISFIFO(m) ? file_kind::fifo
           : S_ISCHR(m)  ? file_kind::character_device
           : S_ISBLK(m)  ? file_kind::block_device
           : S_ISSOCK(m) ? file_kind::socket
                         : file_kind::special;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.volume = static_cast<std::uint64_t>(st.st_dev);
  s.index = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

file_status failed() {
  file_status s;
  s.error = std::strerror(errno);
  return s;
}

}  // namespace

file_status os_file_status(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? status_of(st) : failed();
}

file_status os_file_identity(const std::string& path) { return os_file_status(path); }

input_file::input_file(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for its writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) error_ = std::strerror(errno);
  handle_ = fd;
}

input_file::~input_file() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

file_status input_file::status() {
  struct stat st {};
  return ::fstat(static_cast<int>(handle_), &st) == 0 ? status_of(st) : failed();
}

// A read that a signal interrupts before it delivers anything is tried again, so the caller sees
// -1 only for a real error, with the reason in error_.
long long input_file::read(char* to, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), to, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error_ = std::strerror(errno);
    return -1;
  }
}
