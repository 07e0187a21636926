// The dispatch table: which configure function wires each catalog command. A catalog entry
// without a row answers NOT_IMPLEMENTED.
#include <map>

#include "commands/account.h"
#include "commands/auth_login.h"
#include "commands/auth_status.h"
#include "commands/core_commands.h"
#include "commands/doctor.h"
#include "commands/org_commands.h"
#include "commands/profile_commands.h"
#include "commands/runner_list.h"
#include "commands/runner_metrics.h"
#include "commands/runner_read.h"
#include "commands/setup.h"
#include "commands/tree.h"

namespace vantrel::commands {

ConfigureFn dispatchFor(std::string_view id) {
  static const std::map<std::string_view, ConfigureFn> table = {
      {"commands", configureCommands},
      {"help", configureHelp},
      {"completion", configureCompletion},
      {"config.show", configureConfigShow},
      {"config.profiles", configureConfigProfiles},
      {"config.set-api", configureConfigSetAPI},
      {"auth.profiles", configureAuthProfiles},
      {"auth.use", configureAuthUse},
      {"auth.login", configureAuthLogin},
      {"auth.status", configureAuthStatus},
      {"auth.logout", configureAuthLogout},
      {"setup", configureSetup},
      {"org.list", configureOrganizationList},
      {"org.use", configureOrganizationUse},
      {"profile.show", configureProfileShow},
      {"subscription.show", configureSubscriptionShow},
      {"subscription.plans", configureSubscriptionPlans},
      {"doctor", configureDoctor},
      {"runner.list", configureRunnerList},
      {"runner.get", configureRunnerGet},
      {"runner.watch", configureRunnerWatch},
      {"runner.ssh-keys", configureRunnerSSHKeys},
      {"runner.wait", configureRunnerWait},
      {"runner.metrics", configureRunnerMetrics},
  };
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace vantrel::commands
