#include "commands/runner/runner_list.h"

#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/runner/http_runner_list.h"
#include "commands/runner/runner_external.h"
#include "commands/runner/runner_payload.h"
#include "commands/runner/runner_read.h"

namespace vantrel::commands::runner {

Status runRunnerList(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "runner.list";
  auto session = core::scopedSession(cmd, id, inv);
  if (!session) return session.error();
  if (!inv.RunnerLister) return core::configErr(id, "runner lister is unavailable");

  auto runners = inv.RunnerLister->List(cmd.context, session->origin, session->token);
  if (!runners) {
    const Error* coded = firstWithExitCode(runners.error());
    if (coded == nullptr) return core::usageErr(id, "runner list failed");
    if (*coded->exitCode() == exitcode::Compatibility) return incompatibleRunnerError(id);
    return core::mapCommandError(id, runners.error());
  }

  // A list near its 4 MiB limit holds a few thousand runners: the typed list is dropped once
  // converted, and the converted one is moved into the data, never copied.
  json::Value data = json::sortedObject({{"profile", session->profile}, {"origin", session->origin}});
  {
    std::vector<SafeRunner> listed = std::move(*runners);
    json::Value list = json::Value::array();
    list.get_ref<json::Value::array_t&>().reserve(listed.size());
    for (const SafeRunner& r : listed) list.push_back(toJson(r));
    json::insertSorted(data, "runners", std::move(list));
  }

  if (ExternalRunnerLister* external = externalRunnerLister(inv.RunnerLister)) {
    auto listed = readExternalRunners(id, *external, cmd.context, session->origin, session->token);
    if (!listed) return listed.error();
    json::insertSorted(data, "externalRunners", std::move(listed->records));
  }
  return core::writeSuccess(cmd.out(), id, runnerData(std::move(data)));
}

void configureRunnerList(cli::Command& leaf, const core::Invocation& inv) {
  leaf.localFlags().addString("profile", "", "configuration profile");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runRunnerList(cmd, inv); };
}

}  // namespace vantrel::commands::runner
