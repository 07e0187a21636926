// `runner watch` and `runner wait`: read one runner until it reaches the target or a terminal
// state, within --timeout, pausing --interval between reads.
#include <chrono>

#include "cli/duration.h"
#include "commands/core/flags.h"
#include "commands/core/scope.h"
#include "commands/runner/http_runner_read.h"
#include "commands/runner/runner_read.h"

namespace vantrel::commands::runner {

namespace {

using std::chrono::nanoseconds;
using SystemTime = std::chrono::system_clock::time_point;

// At most this many pauses, so at most one read more.
constexpr std::int64_t kMaxPolls = 10'000;

// The text of --timeout or --interval: the command's own flag when given, else the root's
// global flag of that name (a duration flag, so written back as text), else the default.
std::string pollFlagText(cli::Command& cmd, const std::string& name) {
  cli::Flag* own = cmd.localFlags().lookup(name);
  if (own != nullptr && own->changed()) return own->str();
  if (cli::Flag* global = core::globalFlag(cmd, name)) {
    return global->kind() == cli::FlagKind::Duration ? cli::formatDuration(global->duration()) : global->str();
  }
  return own != nullptr ? own->str() : "";
}

std::optional<nanoseconds> positiveDuration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto parsed = cli::parseDuration(text);
  if (!parsed || *parsed <= nanoseconds(0)) return std::nullopt;
  return *parsed;
}

SystemTime addSaturating(SystemTime t, nanoseconds d) {
  const auto room = SystemTime::max() - t;
  if (std::chrono::duration_cast<nanoseconds>(room) <= d) return SystemTime::max();
  return t + std::chrono::duration_cast<SystemTime::duration>(d);
}

}  // namespace

Status runRunnerPoll(cli::Command& cmd, const core::Invocation& inv, const std::string& id, bool observations) {
  const std::string runnerId = core::flagString(cmd, "id");
  const auto timeout = positiveDuration(pollFlagText(cmd, "timeout"));
  const auto interval = positiveDuration(pollFlagText(cmd, "interval"));
  if (!validRunnerID(runnerId) || !timeout || !interval || *timeout / *interval > kMaxPolls)
    return core::usageErr(id, "valid --id, --timeout, and --interval are required");

  auto session = core::scopedSession(cmd, id, inv);
  if (!session) return session.error();
  if (!inv.RunnerGetter) return runnerReaderUnavailable(id);

  auto clock = inv.Now ? inv.Now : [] { return std::chrono::system_clock::now(); };
  const SystemTime deadline = addSaturating(clock(), *timeout);
  const std::string target = observations ? "" : core::flagString(cmd, "state");
  json::Value seen = json::Value::array();

  for (std::int64_t polls = 0; polls <= kMaxPolls && !cmd.context.done() && clock() < deadline; ++polls) {
    auto runner = inv.RunnerGetter->Get(cmd.context, session->origin, session->token, runnerId);
    if (!runner) {
      if (cmd.context.done()) return runnerPollTimeout(id);
      return mapRunnerReadError(id, runner.error());
    }
    if (observations) seen.push_back(json::Value{{"state", runner->State}});
    const bool done = target.empty() ? isTerminalRunnerState(runner->State) : runner->State == target;
    if (done) {
      json::Value extra = json::Value::object();
      if (observations) extra["observations"] = std::move(seen);
      return writeRunnerReadSuccess(cmd, id, session->profile, session->origin, std::move(extra), *runner);
    }
    const auto remaining = std::chrono::duration_cast<nanoseconds>(deadline - clock());
    if (remaining > nanoseconds(0) && !sleepWithContext(cmd.context, std::min(*interval, remaining), inv.Sleep))
      return runnerPollTimeout(id);
  }
  return runnerPollTimeout(id);
}

void configureRunnerPollFlags(cli::Command& leaf) {
  cli::FlagSet& flags = leaf.localFlags();
  flags.addString("profile", "", "configuration profile");
  flags.addString("timeout", "", "maximum polling duration");
  flags.addString("interval", "", "polling interval");
}

void configureRunnerWatch(cli::Command& leaf, const core::Invocation& inv) {
  configureRunnerPollFlags(leaf);
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) {
    return runRunnerPoll(cmd, inv, "runner.watch", true);
  };
}

void configureRunnerWait(cli::Command& leaf, const core::Invocation& inv) {
  leaf.localFlags().addString("state", "", "target runner state");
  configureRunnerPollFlags(leaf);
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) {
    return runRunnerPoll(cmd, inv, "runner.wait", false);
  };
}

}  // namespace vantrel::commands::runner
