/*
 * Implements the commands that get, set, enable, disable and delete a runner's schedule. Each
 * configure function declares flags and binds a parser, whose options struct goes to a run
 * function. The run functions open the session first, then take their adapter from env.inv, and
 * report a missing adapter as a configuration error. Set and delete put their own checks ahead of
 * the session, so a refusal there costs no request. Results that carry a schedule are written by
 * writeSchedule.
 */
#include "commands/schedule/schedule_commands.h"

#include "commands/core/confirmations.h"
#include "commands/core/mutation_errors.h"
#include "commands/core/options.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/runner/runner_records.h"
#include "commands/schedule/http_schedule.h"

namespace vantrel::commands::schedule {

namespace {

// Shared by every way a set can be refused in runScheduleSet, so it lists all the requirements and
// not the one that failed.
constexpr const char* kBadSet = "valid zone, time, day, end, and explicit --enabled values are required";

core::CliErrorPtr unavailable(const std::string& id) { return core::configErr(id, "schedule adapter is unavailable"); }

Result<std::string> scheduleRunnerID(const core::Flags& flags) {
  const std::string& id = flags.text("runner-id");
  if (!runner::validRunnerID(id)) return flags.usage("a positive canonical --runner-id is required");
  return id;
}

// A schedule read or change as the command's result, or its failure in the mutation wording.
Status writeSchedule(core::Env& env, const core::Session& s, const Result<RunnerSchedule>& schedule) {
  // Takes the Result unopened, so the get, set, enable and disable paths can pass an adapter's
  // answer straight in and have failure handled in one place.
  if (!schedule) return core::mapRunnerMutationError(env.id, schedule.error());
  return core::writeSuccess(
      env.out, env.id,
      json::sortedObject({{"profile", s.profile}, {"origin", s.origin}, {"schedule", toJson(*schedule)}}));
}

}  // namespace

Result<ScheduleOptions> parseScheduleRunner(const core::Flags& flags) {
  auto id = scheduleRunnerID(flags);
  if (!id) return id.error();
  return ScheduleOptions{*id};
}

Status runScheduleGet(const ScheduleOptions& o, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerScheduleGetter) return unavailable(env.id);
  return writeSchedule(env, *session,
                       env.inv.RunnerScheduleGetter->Get(env.context, session->origin, session->token, o.runnerId));
}

Status runScheduleAction(const ScheduleOptions& o, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  const core::Invocation& inv = env.inv;
  // The command id chooses the action, and any id other than "schedule.enable" falls through to
  // disable. Only the enable and disable commands may therefore be bound to this function.
  if (env.id == "schedule.enable") {
    if (!inv.RunnerScheduleEnabler) return unavailable(env.id);
    return writeSchedule(env, *session,
                         inv.RunnerScheduleEnabler->Enable(env.context, session->origin, session->token, o.runnerId));
  }
  if (!inv.RunnerScheduleDisabler) return unavailable(env.id);
  return writeSchedule(env, *session,
                       inv.RunnerScheduleDisabler->Disable(env.context, session->origin, session->token, o.runnerId));
}

// Settles the runner id and the form of the clock texts only. Whether zone, times, duration and
// days are valid together is left to validScheduleValues in runScheduleSet.
Result<ScheduleSetOptions> parseScheduleSet(const core::Flags& flags) {
  auto id = scheduleRunnerID(flags);
  if (!id) return id.error();
  ScheduleSetOptions o;
  o.runnerId = *id;
  RunnerScheduleSetRequest& r = o.request;
  auto start = parseScheduleClock(flags.text("start"));
  if (!start) return flags.usage("--start must use HH:MM");
  r.StartTime = *start;
  // An omitted --stop leaves StopTime absent and is no error at this point; one that is given but
  // cannot be read is.
  if (flags.given("stop")) {
    r.StopTime = parseScheduleClock(flags.text("stop"));
    if (!r.StopTime) return flags.usage("--stop must use HH:MM");
  }
  // Without the test for a given flag, the default of 0 would look like a requested duration of 0
  // minutes.
  if (flags.given("duration-minutes")) r.DurationMinutes = flags.integer("duration-minutes");
  r.DaysOfWeek = flags.list("day");
  r.Enabled = flags.boolean("enabled");
  r.ZoneID = flags.text("zone-id");
  // The boolean alone cannot tell an explicit false from an omitted flag, as both read false.
  // runScheduleSet uses this to insist on a stated choice.
  o.enabledGiven = flags.given("enabled");
  return o;
}

Status runScheduleSet(const ScheduleSetOptions& o, core::Env& env) {
  const RunnerScheduleSetRequest& r = o.request;
  if (!o.enabledGiven || !validScheduleValues(r.ZoneID, r.StartTime, r.StopTime, r.DurationMinutes, r.DaysOfWeek, true))
    return core::usageErr(env.id, kBadSet);
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerScheduleSetter) return unavailable(env.id);
  return writeSchedule(env, *session,
                       env.inv.RunnerScheduleSetter->Set(env.context, session->origin, session->token, o.runnerId, r));
}

Result<ScheduleDeleteOptions> parseScheduleDelete(const core::Flags& flags) {
  auto id = scheduleRunnerID(flags);
  if (!id) return id.error();
  return ScheduleDeleteOptions{*id, flags.boolean("yes"), flags.text("confirm")};
}

Status runScheduleDelete(const ScheduleDeleteOptions& o, core::Env& env) {
  // Confirmation comes before the session and the adapter, so a refused delete sends nothing. Both
  // --yes and --confirm are handed over, and the helper decides whether they suffice.
  if (Status refused = core::requireDestructiveConfirmationOf(
          env, {.kind = "runner", .id = o.runnerId, .echo = true, .yes = o.yes, .confirm = o.confirm}))
    return refused;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerScheduleDeleter) return unavailable(env.id);
  // A Status that tests true is the failure; null means the schedule was deleted.
  if (Status failed = env.inv.RunnerScheduleDeleter->Delete(env.context, session->origin, session->token, o.runnerId))
    return core::mapRunnerMutationError(env.id, failed);
  // Delete returns no record, so the output is built from the requested id and is reached only
  // after success.
  return core::writeSuccess(
      env.out, env.id,
      json::sortedObject(
          {{"profile", session->profile}, {"origin", session->origin}, {"runnerId", o.runnerId}, {"deleted", true}}));
}

void configureScheduleGet(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(parseScheduleRunner, runScheduleGet);
}

void configureScheduleSet(core::Leaf& leaf) {
  cli::FlagSet& f = leaf.flags();
  core::addProfileFlag(f);
  f.addString("zone-id", "", "IANA time zone");
  f.addString("start", "", "start time in HH:MM");
  f.addString("stop", "", "stop time in HH:MM");
  f.addInt("duration-minutes", 0, "schedule duration in minutes");
  f.addStringArray("day", "day of week");
  // The default is not accepted as an answer: a set without --enabled is refused in
  // runScheduleSet.
  f.addBool("enabled", false, "enable the schedule");
  leaf.bind(parseScheduleSet, runScheduleSet);
}

// Serves both enable and disable, which take the same flags and differ only in the command id that
// runScheduleAction reads.
void configureScheduleAction(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(parseScheduleRunner, runScheduleAction);
}

void configureScheduleDelete(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.flags().addBool("yes", false, "confirm the destructive operation");
  leaf.flags().addString("confirm", "", "runner id confirmation");
  leaf.bind(parseScheduleDelete, runScheduleDelete);
}

}  // namespace vantrel::commands::schedule
