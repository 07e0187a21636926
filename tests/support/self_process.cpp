/*
 * Forks, runs the current executable again with a gtest filter and collects its output, optionally
 * behind a wrapper command that prepares a session first. secretServiceUnavailable is the cheap
 * check to make before runUnderSecretService, which builds an environment and a wrapper and hands
 * both to rerunSelf. childNeverStarted and childPassed then judge the result from the exit code
 * together with the text gtest prints, as neither alone tells the cases apart.
 */
#include "support/self_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace vantrel::testing {

namespace {

std::string selfPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the test executable");
  return p.string();
}

bool onPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets the last entry through: with "/usr/bin:/bin" (13 characters) the pieces start at 0
  // and 9, and start = 14 ends the loop.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + tool;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

SelfRun rerunSelf(const std::string& filter, const std::map<std::string, std::string>& env,
                  const std::vector<std::string>& wrapper, int timeoutSeconds) {
  // The executable comes after the wrapper's words, so the wrapper receives it and its flags as
  // arguments; with no wrapper it is argv[0] itself.
  std::vector<std::string> args = wrapper;
  args.push_back(selfPath());
  args.push_back("--gtest_filter=" + filter);
  args.push_back("--gtest_also_run_disabled_tests");

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty())
      vars.erase(k);
    else
      vars[k] = v;
  }

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (const auto& [k, v] : vars) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  SelfRun run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  bool reaped = false;
  bool open = true;
  // A daemon started in the child may keep the pipe open after the child ended, so the end of
  // the child, not the end of the pipe, ends the wait.
  while (!reaped) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      run.output += "\n[child killed after " + std::to_string(timeoutSeconds) + " s]\n";
      ::waitpid(pid, &status, 0);
      break;
    }
    if (open) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[8192];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0)
          run.output.append(buf, static_cast<std::size_t>(n));
        else
          open = false;
        // Skips the check on the child while output is arriving, so the pipe is emptied first; the
        // deadline is still tested in each round.
        continue;
      }
    } else {
      ::usleep(50000);
    }
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  // Picks up what was written just before the child ended. The pipe is non-blocking by now, so a
  // daemon still holding its write end gives EAGAIN here instead of a hang.
  for (char buf[8192];;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::optional<std::string> secretServiceUnavailable() {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (!onPath(tool)) {
      return std::string("no Secret Service can be started here: ") + tool +
             " is not installed (Debian packages dbus-bin and gnome-keyring)";
    }
  }
  return std::nullopt;
}

SelfRun runUnderSecretService(const std::string& filter, const std::string& home) {
  std::string runtime = home + "/run";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  // rerunSelf unsets the three empty ones, so the child does not inherit the caller's own session
  // bus or display.
  std::map<std::string, std::string> env = {
      {"HOME", home},
      {"XDG_DATA_HOME", home + "/data"},
      {"XDG_CONFIG_HOME", home + "/config"},
      {"XDG_RUNTIME_DIR", runtime},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},
      {"VANTREL_SECRET_SERVICE_SESSION", "1"},
  };
  // The daemon reads the new login keyring's password from standard input and unlocks it.
  std::vector<std::string> wrapper = {
      "dbus-run-session",
      "--",
      "sh",
      "-c",
      "echo vantrel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 "
      "|| { echo 'gnome-keyring-daemon did not start'; exit 97; }; exec \"$@\"",
      "sh"};
  // The shell takes the wrapper's last word as $0 and what rerunSelf appends as "$@", so exec
  // turns the shell into the test run.
  return rerunSelf(filter, env, wrapper);
}

// gtest prints this banner when a run begins. Exit 97 from the wrapper or 127 from a failed exec
// comes without it, while a failing test comes with it.
bool childNeverStarted(const SelfRun& run) {
  return run.exit != 0 && run.output.find("[==========]") == std::string::npos;
}

// A filter that matches nothing can also exit with 0, but gtest then reports 0 tests passed, which
// the last condition rules out. A line with "10 tests" is not caught by it, as the 0 must directly
// follow the bracket and one space.
bool childPassed(const SelfRun& run) {
  return run.exit == 0 && run.output.find("[  PASSED  ]") != std::string::npos &&
         run.output.find("[  PASSED  ] 0 tests") == std::string::npos;
}

}  // namespace vantrel::testing
