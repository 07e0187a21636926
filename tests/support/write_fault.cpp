/*
 * Forks, sets the limits in the child only, runs the body there and turns the wait status into an
 * outcome, so the test process keeps its own limits and signal handling.
 */
#include "support/write_fault.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace vantrel::testing {

FaultOutcome runWithWriteLimit(long maxFileBytes, bool crash, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // SIGXFSZ dumps core by default, and a crash run could leave a core file behind.
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
    rlimit size{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  FaultOutcome out;
  out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
  // -1 also stands for death by another signal, with `killed` false.
  out.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace vantrel::testing
