#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "run/output_os.hpp"

namespace {

// The owner first: a change of owner clears the set-id bits a mode gives.
// A change the system does not allow leaves the new file as made.
void take_mode_of(int fd, const std::string& like) {
  struct stat st {};
  if (like.empty() || ::stat(like.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno == EPERM)
    (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  (void)::fchmod(fd, st.st_mode & 07777);
}

}  // namespace

std::optional<std::string> os_write_new_file(const std::string& path, const std::string& bytes,
                                             const std::string& like) {
  // Not following a link planted at the name, not blocking on anything.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::strerror(errno);
  take_mode_of(fd, like);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int why = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return std::strerror(why);
    }
    done += static_cast<std::size_t>(n);
  }
  // On disk before it replaces the old file: a crash then leaves either.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int why = errno;
    ::close(fd);
    return std::strerror(why);
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> os_replace_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
  return std::nullopt;
}

void os_prepare_outputs() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // Read-only: a write to it fails with EBADF, as it would have.
      const int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
      }
    }
  ::signal(SIGXFSZ, SIG_IGN);
  // A closed pipe (| head) is a failed write to report, not the end of the
  // process before the files are written. Copies get it back (launch).
  ::signal(SIGPIPE, SIG_IGN);
}
