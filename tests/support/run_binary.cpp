/*
 * Starts a program with pipes on its standard streams and pumps them all from one poll loop, so
 * the child is not left blocked on one full pipe while another is served. The loop runs until both
 * output pipes reach their end, the deadline passes or poll fails; in the same rounds it feeds
 * standard input and decides when to send the requested signal. Only then is the child reaped and
 * its status turned into one exit number.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.h"

namespace vantrel::testing {

namespace {

// Takes one read's worth, so the caller must come back until `open` turns false. An interrupted or
// not yet ready read leaves it true; end of file or another error clears it.
void drain(int fd, std::string& into, bool& open) {
  char buf[65536];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

bool echoOff(const std::optional<int>& console) {
  struct termios mode {};
  return console && ::tcgetattr(*console, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
}

}  // namespace

RunResult runVantrel(const std::vector<std::string>& args, const RunOptions& options) {
  // Lives until this function returns, so the default home outlasts the child. A caller that wants
  // state kept between runs passes options.home.
  TempDir scratch;
  std::string home = options.home.value_or((scratch.path() / "home").string());
  std::filesystem::create_directories(home);
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"LANG", "C.UTF-8"},
  };
  for (const auto& [k, v] : options.env) env[k] = v;

  // Everything the child needs is built before fork: tests start processes from several threads,
  // and a child of a threaded parent may not allocate before exec (it can inherit a held lock).
  const std::string program = options.program.empty() ? VANTREL_BINARY : options.program;
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Close-on-exec, so a child started at the same time by another thread does not hold these
  // pipes open (dup2 clears the flag on the child's own standard streams).
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(options.stdinFd ? *options.stdinFd : inPipe[0], 0);
    // outPipe[1] then closes at exec, so the parent meets end of file on that pipe and goes on
    // with standard error alone.
    if (options.closeStdout) {
      ::close(1);
    } else {
      ::dup2(outPipe[1], 1);
    }
    ::dup2(errPipe[1], 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  std::string_view pending = options.stdinText;
  // With no text the write end closes now, and a child reading the pipe sees end of file rather
  // than waiting.
  if (pending.empty()) {
    ::close(inPipe[1]);
    inPipe[1] = -1;
  } else {
    ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }

  RunResult result;
  bool outOpen = true, errOpen = true;
  std::optional<std::chrono::steady_clock::time_point> signalAt;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
    if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
    if (inPipe[1] >= 0) fds.push_back({inPipe[1], POLLOUT, 0});
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    // Arms the signal once, when its trigger is first seen. The 20 ms poll limit below brings the
    // loop back here even while the child prints nothing, which the echo check depends on.
    if (options.signal != 0 && !signalAt &&
        (options.signalWhenEchoOff ? echoOff(options.stdinFd) : !result.err.empty()))
      signalAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.signalAfterMs);
    if (signalAt && std::chrono::steady_clock::now() >= *signalAt) {
      ::kill(pid, options.signal);
      // Stays set but cannot come due again, so the signal goes out once.
      signalAt = std::chrono::steady_clock::time_point::max();
    }
    if (::poll(fds.data(), fds.size(), 20) < 0 && errno != EINTR) break;
    for (auto& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLOUT | POLLERR))) continue;
      if (p.fd == outPipe[0]) drain(outPipe[0], result.out, outOpen);
      if (p.fd == errPipe[0]) drain(errPipe[0], result.err, errOpen);
      if (p.fd == inPipe[1]) {
        ssize_t n = ::write(inPipe[1], pending.data(), pending.size());
        if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
        // A child that closed its input gives EPIPE, since SIGPIPE is ignored; dropping the rest
        // closes the pipe below. EAGAIN keeps the rest for a later round.
        if (n < 0 && errno != EAGAIN) pending = {};
        if (pending.empty()) {
          ::close(inPipe[1]);
          inPipe[1] = -1;
        }
      }
    }
  }
  if (inPipe[1] >= 0) ::close(inPipe[1]);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed at the deadline gives 128 + 9 = 137.
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace vantrel::testing
