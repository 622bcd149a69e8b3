/*
 * Sends whole buffers to a descriptor, dropping the remainder on an error.
 */
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "runtime/output.hpp"

namespace {
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // An interrupted write transferred nothing, so the same bytes are retried.
      if (errno == EINTR) continue;
      return;
    }
    // After 60 of 100 bytes, the next pass sends the last 40.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}
}  // namespace

void init_output() { std::signal(SIGPIPE, SIG_IGN); }

void write_raw(const char* data, std::size_t size) { write_all(STDOUT_FILENO, data, size); }

void write_error(const char* data, std::size_t size) { write_all(STDERR_FILENO, data, size); }
