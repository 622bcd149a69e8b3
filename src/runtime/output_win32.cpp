#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "runtime/output.hpp"

namespace {
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // _write counts in unsigned int; records are far shorter than a chunk.
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int n = _write(fd, data, chunk);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}
}  // namespace

// Binary mode: the C runtime would otherwise turn each LF of a record's
// CR LF into CR LF again. Standard error keeps text mode, so its lines end
// as the console expects. Windows has no SIGPIPE; a write to a closed pipe
// just fails.
void init_output() { _setmode(_fileno(stdout), _O_BINARY); }

void write_raw(const char* data, std::size_t size) { write_all(1, data, size); }

void write_error(const char* data, std::size_t size) { write_all(2, data, size); }
