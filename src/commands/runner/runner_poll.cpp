// `runner watch` and `runner wait`: read one runner until it reaches the target or a terminal
// state, within --timeout, pausing --interval between reads.
#include <chrono>

#include "cli/duration.h"
#include "commands/core/scope.h"
#include "commands/runner/http_runner_read.h"
#include "commands/runner/runner_read.h"

namespace vantrel::commands::runner {

namespace {

using std::chrono::nanoseconds;
using SystemTime = std::chrono::system_clock::time_point;

// At most this many pauses, so at most one read more.
constexpr std::int64_t kMaxPolls = 10'000;

// Empty, unreadable, zero and negative texts all give nothing, so the caller has one case to
// refuse.
std::optional<nanoseconds> positiveDuration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto parsed = cli::parseDuration(text);
  if (!parsed || *parsed <= nanoseconds(0)) return std::nullopt;
  return *parsed;
}

// Compares with the room left before adding, because going past the clock's maximum would
// overflow. A time one hour before the maximum plus two hours gives the maximum.
SystemTime addSaturating(SystemTime t, nanoseconds d) {
  const auto room = SystemTime::max() - t;
  if (std::chrono::duration_cast<nanoseconds>(room) <= d) return SystemTime::max();
  return t + std::chrono::duration_cast<SystemTime::duration>(d);
}

// --timeout is the command's deadline too: the pre-run check read it (the command's own flag when
// given, else the global one) and refused a bad one.
Result<RunnerPollOptions> parsePoll(const core::Flags& flags, bool observations) {
  RunnerPollOptions o;
  o.id = flags.text("id");
  const auto interval = positiveDuration(flags.text("interval"));
  const nanoseconds timeout = flags.globals().timeout;
  // The interval is tested before it is dereferenced and is above zero, so the division is
  // defined. A timeout of 3h at 1s would be 10800 pauses and is refused; at 2s it is 5400 and
  // passes.
  if (!validRunnerID(o.id) || timeout <= nanoseconds(0) || !interval || timeout / *interval > kMaxPolls)
    return flags.usage("valid --id, --timeout, and --interval are required");
  o.timeout = timeout;
  o.interval = *interval;
  o.observations = observations;
  // Only wait registers --state, so it is read only there; for watch the target stays empty.
  if (!observations) o.state = flags.text("state");
  return o;
}

// --profile, --timeout and --interval (texts, empty by default) of watch and wait.
void addPollFlags(cli::FlagSet& flags) {
  core::addProfileFlag(flags);
  flags.addString("timeout", "", "maximum polling duration");
  flags.addString("interval", "", "polling interval");
}

}  // namespace

Result<RunnerPollOptions> parseRunnerWatch(const core::Flags& flags) { return parsePoll(flags, true); }

Result<RunnerPollOptions> parseRunnerWait(const core::Flags& flags) { return parsePoll(flags, false); }

// Returns the first runner `done` accepts. A failed read ends the polling at once with its mapped
// error and is not retried; the deadline, a finished context and the read limit all give
// `poll.timedOut`.
Result<SafeRunner> pollRunner(core::Env& env, RunnerGetter& getter, const std::string& origin, const std::string& token,
                              const RunnerPoll& poll) {
  const core::Invocation& inv = env.inv;
  // An invocation may bring its own clock; the deadline and every later check must use the same
  // one.
  auto clock = inv.Now ? inv.Now : [] { return std::chrono::system_clock::now(); };
  const SystemTime deadline = addSaturating(clock(), poll.timeout);
  for (std::int64_t polls = 0; polls <= kMaxPolls && !env.context.done() && clock() < deadline; ++polls) {
    auto runner = getter.Get(env.context, origin, token, poll.runnerId);
    if (!runner) {
      // A read that fails once the context is done is reported as a timeout, not as a read error.
      if (env.context.done()) return poll.timedOut;
      return mapRunnerReadError(env.id, runner.error());
    }
    // Tested before the time left, so an answer that arrives after the deadline still counts.
    if (poll.done(*runner)) return std::move(*runner);
    // The last pause is cut to the time left: with an interval of 10s and 4s remaining it sleeps
    // 4s, and the loop condition then ends the polling.
    const auto remaining = std::chrono::duration_cast<nanoseconds>(deadline - clock());
    if (remaining > nanoseconds(0) && !sleepWithContext(env.context, std::min(poll.interval, remaining), inv.Sleep))
      return poll.timedOut;
  }
  return poll.timedOut;
}

Status runRunnerPoll(const RunnerPollOptions& o, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerGetter) return runnerReaderUnavailable(env.id);

  // Filled by `done` as a side effect, once per successful read, including the one that ends the
  // polling. After an error it is dropped.
  json::Value seen = json::Value::array();
  auto runner = pollRunner(env, *env.inv.RunnerGetter, session->origin, session->token,
                           {.runnerId = o.id,
                            .timeout = o.timeout,
                            .interval = o.interval,
                            .done =
                                [&](const SafeRunner& r) {
                                  if (o.observations) seen.push_back(json::Value{{"state", r.State}});
                                  // With a target state, another terminal state does not end the
                                  // wait; polling goes on until the target or the timeout.
                                  return o.state.empty() ? isTerminalRunnerState(r.State) : r.State == o.state;
                                },
                            .timedOut = runnerPollTimeout(env.id)});
  if (!runner) return runner.error();
  json::Value extra = json::Value::object();
  if (o.observations) extra["observations"] = std::move(seen);
  return writeRunnerReadSuccess(env, session->profile, session->origin, std::move(extra), *runner);
}

void configureRunnerWatch(core::Leaf& leaf) {
  addPollFlags(leaf.flags());
  leaf.bind(parseRunnerWatch, runRunnerPoll);
}

// The same run function as watch; the parser bound here makes the difference, reading the target
// state and leaving observations off.
void configureRunnerWait(core::Leaf& leaf) {
  leaf.flags().addString("state", "", "target runner state");
  addPollFlags(leaf.flags());
  leaf.bind(parseRunnerWait, runRunnerPoll);
}

}  // namespace vantrel::commands::runner
