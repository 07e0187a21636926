// The dispatch table: which configure function wires each catalog command. A catalog entry
// without a row answers NOT_IMPLEMENTED.
#include <map>

#include "commands/core_commands.h"
#include "commands/profile_commands.h"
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
  };
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace vantrel::commands
