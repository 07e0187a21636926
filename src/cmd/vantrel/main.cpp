#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include "cmd/vantrel/dependencies.h"
#include "platform/exit_code.h"
#include "selfupdate/stale.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_credentials.h"

namespace {

// Started from the graphical shell, a console program gets a console of its own that closes
// when it ends; it is then the only process attached to it.
bool startedWithoutConsole() {
  DWORD ids[2];
  return GetConsoleProcessList(ids, 2) == 1;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  if (startedWithoutConsole()) {
    vantrel::io::FdWriter(STDOUT_FILENO).write(vantrel::platform::startedWithoutConsoleText());
    Sleep(5000);
    return vantrel::exitcode::NoConsole;
  }
#endif
  // A closed output pipe is a write error to report (exit 70), not a reason to die silently.
  ::signal(SIGPIPE, SIG_IGN);
  // The largest answers (up to 16 MiB) pass through a body, a parsed document, records, a data
  // tree and the output text in turn. Keeping freed memory in the heap for the next of these,
  // instead of mapping and returning it each time, saves about a third of the page faults.
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, 16 << 20);
  vantrel::selfupdate::RemoveStale();
  vantrel::entry::Dependencies deps;
  deps.args.assign(argv + 1, argv + argc);
  deps.stdin_ = std::make_shared<vantrel::io::FdReader>(STDIN_FILENO);
  deps.stdout_ = std::make_shared<vantrel::io::FdWriter>(STDOUT_FILENO);
  deps.stderr_ = std::make_shared<vantrel::io::FdWriter>(STDERR_FILENO);
  return vantrel::entry::run(std::move(deps));
}
