/*
 * Reads the managed runners, adds the external ones if the lister supports them, and moves both
 * into one payload. The external read is made only after the managed one succeeded, and its
 * failure fails the whole command instead of giving a partial list.
 */
#include "commands/runner/runner_list.h"

#include <memory>
#include <optional>

#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/runner/http_runner_list.h"
#include "commands/runner/runner_external.h"
#include "commands/runner/runner_payload.h"
#include "commands/runner/runner_read.h"

namespace vantrel::commands::runner {

Status runRunnerList(const core::NoOptions&, core::Env& env) {
  const std::string& id = env.id;
  const core::Invocation& inv = env.inv;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!inv.RunnerLister) return core::configErr(id, "runner lister is unavailable");

  auto runners = inv.RunnerLister->List(env.context, session->origin, session->token);
  if (!runners) {
    const Error* coded = firstWithExitCode(runners.error());
    // An error without an exit code becomes a plain usage error. The compatibility code gets its
    // own message, and other codes go through the general mapping.
    if (coded == nullptr) return core::usageErr(id, "runner list failed");
    if (*coded->exitCode() == exitcode::Compatibility) return incompatibleRunnerError(id);
    return core::mapCommandError(id, runners.error());
  }

  // A list near its 4 MiB limit holds a few thousand runners: they are moved into the data as
  // they are, never converted or copied.
  std::optional<json::Value> externals;
  // Without the capability externals stays unset, while a listing with no runners sets an empty
  // array, so the payload can tell the two apart.
  if (ExternalRunnerLister* external = externalRunnerLister(inv.RunnerLister)) {
    auto listed = readExternalRunners(id, *external, env.context, session->origin, session->token);
    if (!listed) return listed.error();
    externals = std::move(listed->records);
  }
  auto data =
      std::make_shared<RunnerListPayload>(session->profile, session->origin, std::move(*runners), std::move(externals));
  return core::writeSuccess(env.out, id, output::Data(std::move(data)));
}

void configureRunnerList(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runRunnerList);
}

}  // namespace vantrel::commands::runner
