#pragma once
// Runs real shells for the completion tests: once to the end with captured output, or
// interactively on a pseudo-terminal, typing keys and watching the screen text.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::cli::shelltest {

using Env = std::map<std::string, std::string>;

// The absolute path of `name` on the usual program directories, or empty.
inline std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

namespace detail {

struct Exec {
  std::vector<std::string> store;
  std::vector<char*> argv;
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  Exec(const std::vector<std::string>& args, const Env& env) : store(args) {
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  [[noreturn]] void run(const std::string& cwd) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
};

inline bool readSome(int fd, std::string& into) {
  char buf[8192];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace detail

struct Finished {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs `args` (args[0] an absolute path) to its end with standard input empty.
inline Finished runToEnd(const std::vector<std::string>& args, const Env& env, const std::string& cwd = "",
                         int timeoutSeconds = 60) {
  detail::Exec exec(args, env);
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    for (int fd : {devnull, outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    exec.run(cwd);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Finished result;
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) continue;
    if (fds[0].revents != 0) outOpen = detail::readSome(outPipe[0], result.out);
    if (fds[1].revents != 0) errOpen = detail::readSome(errPipe[0], result.err);
  }
  if (outOpen || errOpen) ::kill(pid, SIGKILL);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// An interactive program on a pseudo-terminal.
class Terminal {
 public:
  Terminal(const std::vector<std::string>& args, const Env& env, const std::string& cwd = "") {
    detail::Exec exec(args, env);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) exec.run(cwd);
  }
  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }

  // Types `keys`; later waits look only at the screen text that arrives after this.
  void type(const std::string& keys) {
    seen_.clear();
    for (std::size_t done = 0; done < keys.size();) {
      ssize_t n = ::write(fd_, keys.data() + done, keys.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Waits until every one of `texts` has shown up since the last type(); false on time-out.
  bool waitFor(const std::vector<std::string>& texts, int timeoutSeconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
      bool all = true;
      for (const auto& t : texts) all = all && seen_.find(t) != std::string::npos;
      if (all) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && !detail::readSome(fd_, seen_)) return false;
    }
  }

  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
};

// The answer lines, empty ones dropped, sorted.
inline std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Calls the completion function a bash script registered for vantrel the way bash's completion
// does. Arguments: the script's path, then the words ("--flag=value" split as bash splits it).
inline const char* const kBashCompletionDriver = R"(
source "$1" || exit 1
shift
spec=$(complete -p vantrel) || exit 1
fn=${spec#*-F }; fn=${fn%% *}
COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
"$fn" vantrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

}  // namespace vantrel::cli::shelltest
