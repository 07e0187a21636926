#pragma once
// Runs the built vantrel binary as a process: arguments, environment and standard input in;
// standard output, standard error and the exit code out.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

struct RunResult {
  int exit = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // Variables set on top of a minimal environment (PATH, HOME and XDG_CONFIG_HOME of the run).
  std::map<std::string, std::string> env;
  std::string stdinText;
  bool closeStdout = false;         // run with standard output closed
  std::optional<std::string> home;  // defaults to a fresh directory per run
  int timeoutSeconds = 60;
  std::string program;  // the executable to run; the built vantrel when empty
  // Standard input from this descriptor (a console's, say) in place of stdinText.
  std::optional<int> stdinFd;
  // Sends this signal once the run has waited `signalAfterMs` after standard error first showed
  // text (or, with `signalWhenEchoOff`, after the console of stdinFd turned echo off); 0 sends none.
  int signal = 0;
  int signalAfterMs = 0;
  bool signalWhenEchoOff = false;
};

RunResult runVantrel(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace vantrel::testing
