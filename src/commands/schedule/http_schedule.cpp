/*
 * Performs the schedule calls of a runner as HTTP exchanges. Each method of HTTPScheduleService
 * pairs a fixed operation, which names the path, the id check and the error table, with the
 * caller's origin, token and runner id, and hands both to core::perform. Where a schedule is
 * expected back, decodeRunnerSchedule turns the answer into the record. The service keeps no state
 * between calls beyond its optional HTTP client.
 */
#include "commands/schedule/http_schedule.h"

#include "commands/core/operation.h"
#include "commands/runner/http_runner.h"
#include "commands/runner/runner_records.h"

namespace vantrel::commands::schedule {

namespace {

using runner::validRunnerID;

// Wrapped as a function without arguments, the form in which it is stored in the error table
// below.
ErrorPtr incompatibleSchedule() { return core::incompatible(runner::kRunnerMutationErrors); }

// The read's failures read like every runner read's; its own refusals (an id, an answer) are the
// mutation table's incompatible error, as for every schedule call. Made on first use, after the
// runner tables.
const core::Operation& getSchedule() {
  // The lambda changes a copy, so kRunnerReadErrors stays as it is for the other runner reads.
  static const core::ErrorTable errors = [] {
    core::ErrorTable t = runner::kRunnerReadErrors;
    t.incompatible = incompatibleSchedule;
    return t;
  }();
  // The operation holds a pointer to the table, so the table has to be static as well; an ordinary
  // local would leave the pointer dangling after the first call.
  static const core::Operation op{.path = "/rest/runner/{id}/schedule", .checkId = validRunnerID, .errors = &errors};
  return op;
}
// This constant and those below take only the address of kRunnerMutationErrors, which is valid
// even before the table is initialized. They can therefore live at namespace scope, while
// getSchedule copies a table's contents and has to wait for first use.
const core::Operation kSetSchedule{.method = "PUT",
                                   .path = "/rest/runner/{id}/schedule",
                                   .checkId = validRunnerID,
                                   .errors = &runner::kRunnerMutationErrors};
const core::Operation kEnableSchedule{.method = "POST",
                                      .path = "/rest/runner/{id}/schedule/enable",
                                      .checkId = validRunnerID,
                                      .errors = &runner::kRunnerMutationErrors};
const core::Operation kDisableSchedule{.method = "POST",
                                       .path = "/rest/runner/{id}/schedule/disable",
                                       .checkId = validRunnerID,
                                       .errors = &runner::kRunnerMutationErrors};
// The unread answer goes together with Delete calling perform without a decoder; change one and
// the other has to follow.
const core::Operation kDeleteSchedule{.method = "DELETE",
                                      .path = "/rest/runner/{id}/schedule",
                                      .checkId = validRunnerID,
                                      .accepted = core::kNoContent,
                                      .answer = core::Answer::Unread,
                                      .errors = &runner::kRunnerMutationErrors};

}  // namespace

Result<RunnerSchedule> HTTPScheduleService::Get(const Context& ctx, const std::string& origin, const std::string& token,
                                                const std::string& runnerId) {
  return core::perform(ctx, {origin, token, http_}, getSchedule(), {.id = runnerId}, decodeRunnerSchedule);
}

Result<RunnerSchedule> HTTPScheduleService::Set(const Context& ctx, const std::string& origin, const std::string& token,
                                                const std::string& runnerId, const RunnerScheduleSetRequest& request) {
  // Passed on by address, so it needs a name and must outlive the perform call.
  const json::Value body = toJson(request);
  return core::perform(ctx, {origin, token, http_}, kSetSchedule, {.id = runnerId, .body = &body},
                       decodeRunnerSchedule);
}

Result<RunnerSchedule> HTTPScheduleService::Enable(const Context& ctx, const std::string& origin,
                                                   const std::string& token, const std::string& runnerId) {
  return core::perform(ctx, {origin, token, http_}, kEnableSchedule, {.id = runnerId}, decodeRunnerSchedule);
}

Result<RunnerSchedule> HTTPScheduleService::Disable(const Context& ctx, const std::string& origin,
                                                    const std::string& token, const std::string& runnerId) {
  return core::perform(ctx, {origin, token, http_}, kDisableSchedule, {.id = runnerId}, decodeRunnerSchedule);
}

Status HTTPScheduleService::Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                   const std::string& runnerId) {
  return core::perform(ctx, {origin, token, http_}, kDeleteSchedule, {.id = runnerId});
}

// An absent client is stored as it is and handed to perform with each call, so no substitute is
// chosen here.
Result<std::shared_ptr<HTTPScheduleService>> NewHTTPScheduleService(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPScheduleService>(std::move(http));
}

}  // namespace vantrel::commands::schedule
