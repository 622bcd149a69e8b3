// The closing pause as a program of its own, for the tests to drive through
// its standard streams. Exits 0 when the pause has returned and left SIGINT
// and SIGQUIT as it found them, 3 otherwise.
#include <unistd.h>

#include <csignal>

#include "runtime/output.hpp"
#include "runtime/pause.hpp"

namespace {
// Tells the test that SIGUSR1 arrived; installed without SA_RESTART, so it
// interrupts a blocked read.
void noted(int) { (void)!::write(STDERR_FILENO, "!", 1); }

// The C library may add flags of its own when a disposition is set again.
bool same(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler;
}
}  // namespace

int main() {
  init_output();
  struct sigaction usr1 {};
  usr1.sa_handler = noted;
  sigemptyset(&usr1.sa_mask);
  sigaction(SIGUSR1, &usr1, nullptr);

  struct sigaction int_before {};
  struct sigaction quit_before {};
  sigaction(SIGINT, nullptr, &int_before);
  sigaction(SIGQUIT, nullptr, &quit_before);

  closing_pause();

  struct sigaction int_after {};
  struct sigaction quit_after {};
  sigaction(SIGINT, nullptr, &int_after);
  sigaction(SIGQUIT, nullptr, &quit_after);
  return same(int_before, int_after) && same(quit_before, quit_after) ? 0 : 3;
}
