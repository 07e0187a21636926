#include <signal.h>
#include <unistd.h>

#include "cmd/vantrel/dependencies.h"
#include "selfupdate/stale.h"

int main(int argc, char** argv) {
  // A closed output pipe is a write error to report (exit 70), not a reason to die silently.
  ::signal(SIGPIPE, SIG_IGN);
  vantrel::selfupdate::RemoveStale();
  vantrel::entry::Dependencies deps;
  deps.args.assign(argv + 1, argv + argc);
  deps.stdin_ = std::make_shared<vantrel::io::FdReader>(STDIN_FILENO);
  deps.stdout_ = std::make_shared<vantrel::io::FdWriter>(STDOUT_FILENO);
  deps.stderr_ = std::make_shared<vantrel::io::FdWriter>(STDERR_FILENO);
  return vantrel::entry::run(std::move(deps));
}
