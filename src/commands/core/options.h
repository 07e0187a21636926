#pragma once
// The twelve global flags: registered once on the root, read once by the pre-run check into the
// options record every command gets. No command looks a global flag up by name.
#include <chrono>
#include <optional>
#include <string>

#include "cli/command.h"
#include "commands/core/invocation.h"
#include "platform/result.h"

namespace vantrel::commands::core {

struct GlobalOptions {
  std::string output = "human";  // the output mode, "human", "json" or "jsonl"; --json and --agent mean "json"
  bool agent = false;
  bool nonInteractive = false;  // --agent or --non-interactive was given
  bool mayPrompt = false;       // the may-prompt rule (questions.h): the command may ask the person at the console
  std::string profile;          // the command's own --profile when given there, else the global one; empty: active
  std::optional<std::string> organization;     // --org, as given
  std::string tokenEnv;                        // the global --token-env; empty when not given
  std::optional<std::string> credentialStore;  // --credential-store, as given
  std::string apiURL;                          // --api-url, as given; checked, never used as the origin
  // The command's deadline: its own --timeout when it has one and it was given, else the global
  // one; zero for none.
  std::chrono::nanoseconds timeout{0};
  std::string requestID;  // --request-id; empty when not given
  bool noColor = false;   // accepted; changes nothing
};

// The global flags as registered on the root, so they are read without a lookup by name.
struct GlobalFlags {
  cli::Flag* output = nullptr;
  cli::Flag* json = nullptr;
  cli::Flag* agent = nullptr;
  cli::Flag* nonInteractive = nullptr;
  cli::Flag* profile = nullptr;
  cli::Flag* org = nullptr;
  cli::Flag* tokenEnv = nullptr;
  cli::Flag* credentialStore = nullptr;
  cli::Flag* apiURL = nullptr;
  cli::Flag* timeout = nullptr;
  cli::Flag* requestID = nullptr;
  cli::Flag* noColor = nullptr;

  // The output mode of the command line as parsed so far: errors of the parser and of the
  // pre-run check are written in it too (an --output value that is no mode included).
  std::string outputMode() const;
  // The --request-id of the output: empty unless it is a valid request id.
  std::string outputRequestID() const;
};

// Registers the twelve global flags on the root's persistent flags, in their order.
GlobalFlags addGlobalFlags(cli::FlagSet& flags);

// The command's own --profile flag: given after the command, it wins over the global one.
void addProfileFlag(cli::FlagSet& flags);

// Reads the global flags (and the command's own --profile and --timeout) for `cmd` and checks
// them in the pre-run order: the output mode, --token-env, --org, --credential-store, the time-out
// and --request-id. Every refusal is a usage error of `id`. The --api-url check comes after it.
Result<GlobalOptions> readGlobalOptions(const GlobalFlags& flags, const cli::Command& cmd, const std::string& id,
                                        const Invocation& inv);

}  // namespace vantrel::commands::core
