#pragma once
// The root command with the twelve global flags, the tree below it, and what the checks that run
// before any command read: the global options and the command's one configuration read.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/redact.h"
#include "cli/command.h"
#include "commands/core/invocation.h"
#include "commands/core/options.h"
#include "commands/core/session.h"
#include "commands/core/tree.h"

namespace vantrel::commands::core {

inline constexpr const char* kRootShort = "Official vantrel CLI";

class Root {
 public:
  // Which part of the tree is built: all of it, or what the Invocation's words can reach
  // (ReachingWords in tree.h), which is all a run of that command line looks at.
  enum class Build { Whole, Reachable };

  // Builds the root and the tree from the catalog, each leaf configured through `dispatch` when
  // it is first needed, and installs the pre-run check. Keeps its own copy of `inv`.
  Root(Invocation inv, Dispatch dispatch, Build build = Build::Whole);
  // Ends the command's deadline, when it has one.
  ~Root();
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  cli::Command& command() { return *command_; }
  const Invocation& invocation() const { return inv_; }
  Dispatch dispatch() const { return dispatch_; }
  const GlobalFlags& globalFlags() const { return flags_; }
  // The global options; their defaults until the pre-run check has read them.
  const GlobalOptions& globals() const { return globals_; }
  SessionOpener& sessions() { return sessions_; }

  // The pre-run check of the command found: reads the global options, checks --api-url against
  // the selected profile, and gives the command's context the request id, the command's secrets
  // and, when a time-out is set, the deadline.
  Status checkGlobalFlags(cli::Command& cmd);
  // The redactor of everything the command has read, the access token in VANTREL_TOKEN or in the
  // variable --token-env names included, whether or not the command got as far as reading it.
  api::Redactor redactor();
  // Ends the deadline the pre-run check made, if any; the destructor does it too.
  void endDeadline();

 private:
  Invocation inv_;
  Dispatch dispatch_;
  std::unique_ptr<cli::Command> command_;
  GlobalFlags flags_;
  GlobalOptions globals_;
  SessionOpener sessions_{inv_};
  std::shared_ptr<api::CommandSecrets> secrets_ = std::make_shared<api::CommandSecrets>();
  std::function<void()> cancel_;
};

// The root for one command line over `inv`.
std::unique_ptr<Root> newRoot(Invocation inv, Dispatch dispatch, Root::Build build = Root::Build::Whole);

// The --api-url check: a given --api-url must be a valid origin and, for the commands that compare
// it, the origin of the selected profile (read through the command's one configuration read).
Status validateOriginOverride(const GlobalOptions& globals, const std::string& id, SessionOpener& sessions,
                              const Invocation& inv);

bool validRequestID(const std::string& text);
bool validEnvName(const std::string& text);

// The catalog columns of a command id: which commands work in an organization, accept the
// global --token-env and --org, and compare --api-url.
bool acceptsGlobalTokenEnv(const std::string& id);
bool acceptsGlobalOrg(const std::string& id);
bool comparesAPIURL(const std::string& id);
bool organizationScopedCommand(const std::string& id);

}  // namespace vantrel::commands::core
