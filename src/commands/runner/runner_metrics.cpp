/*
 * Joins the runner listings with one monitoring batch and reports the latest sample and history of
 * each runner in that batch. The listings come first because they supply names and resolve --id or
 * --name, so an unknown or ambiguous selector fails before the batch is requested. The batch then
 * decides which runners appear, and a selected runner missing from it is reported as not
 * monitored. Samples are marked stale against a single clock reading.
 */
#include "commands/runner/runner_metrics.h"

#include <fmt/format.h>

#include <map>
#include <memory>

#include "api/redact.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/runner/http_runner_list.h"
#include "commands/runner/http_runner_monitoring.h"
#include "commands/runner/runner_external.h"
#include "commands/runner/runner_metrics_payload.h"
#include "commands/runner/runner_read.h"
#include "platform/wire_values.h"

namespace vantrel::commands::runner {

namespace {

constexpr const char* kID = "runner.metrics";
// A sample is stale only when older than this; one of exactly 180 seconds is still fresh.
constexpr std::int64_t kStaleSeconds = 180;

std::string joinedRanges(const char* separator) {
  return fmt::format("{}", fmt::join(std::begin(metricsRanges), std::end(metricsRanges), separator));
}

// The managed runners, then the external ones, each in list order.
Result<std::vector<MetricsRunner>> listedRunners(core::Env& env, const core::Session& session) {
  // The caller must have checked that the RunnerLister slot is set. A failure of either listing
  // fails the whole read.
  const core::Invocation& inv = env.inv;
  auto managed = inv.RunnerLister->List(env.context, session.origin, session.token);
  if (!managed) return ErrorPtr(mapRunnerReadError(kID, managed.error()));
  std::vector<MetricsRunner> joined;
  joined.reserve(managed->size());
  for (const SafeRunner& r : *managed)
    joined.push_back({r.RunnerID, r.Name, r.State, r.Concurrency, false, r.MonitoringEnabled});

  if (ExternalRunnerLister* external = externalRunnerLister(inv.RunnerLister)) {
    auto listed = readExternalRunners(kID, *external, env.context, session.origin, session.token);
    if (!listed) return listed.error();
    // External runners carry their Status in the state field and a concurrency of 0, since their
    // summary has none.
    for (const ExternalRunnerSummary& r : listed->runners)
      joined.push_back({r.RunnerID, r.Name, r.Status, 0, true, r.MonitoringEnabled});
  }
  return joined;
}

// The one runner the selector names: exit 6 for a second match, exit 5 for none.
Result<MetricsRunner> selectRunner(const std::vector<MetricsRunner>& runners, const std::string& runnerId,
                                   const std::string& name) {
  const MetricsRunner* found = nullptr;
  for (const MetricsRunner& r : runners) {
    // An empty selector matches everything, so the caller must give an id or a name.
    if ((!runnerId.empty() && r.ID != runnerId) || (!name.empty() && r.Name != name)) continue;
    // The scan goes on after a match to detect duplicates. As both kinds of runner are in the
    // list, a managed and an external runner with the same name are ambiguous.
    if (found != nullptr) return ErrorPtr(runnerNameAmbiguous(kID));
    found = &r;
  }
  if (found == nullptr) return ErrorPtr(runnerNotFound(kID));
  return *found;
}

// The two kinds differ in their details: an external runner reports "status" and an external
// marker, a managed one reports "state".
core::CliErrorPtr notMonitored(const MetricsRunner& r) {
  if (r.External) {
    return std::make_shared<core::CliError>(
        exitcode::NotFound, kID, "not_found", "NOT_MONITORED",
        "external runner has no metrics in the dashboard; --dashboard is off",
        json::Value{
            {"runnerId", r.ID}, {"status", r.State}, {"monitoringEnabled", r.MonitoringEnabled}, {"external", true}});
  }
  return std::make_shared<core::CliError>(
      exitcode::NotFound, kID, "not_found", "NOT_MONITORED",
      "runner has no metrics in the dashboard; --dashboard is off or the runner is not active",
      json::Value{{"runnerId", r.ID}, {"state", r.State}, {"monitoringEnabled", r.MonitoringEnabled}});
}

std::vector<output::Warning> rangeWarnings(const RunnerMonitoringBatch& batch, const std::string& range) {
  const auto& available = batch.AvailableRanges;
  // An empty list of available ranges gives no warning, as there is nothing to compare with. A
  // range missing from a non-empty list gives a warning beside the data, not an error.
  if (available.empty() || std::find(available.begin(), available.end(), range) != available.end()) return {};
  return {{"RANGE_EXCEEDS_HISTORY", "collected history is shorter than " + range +
                                        "; available ranges: " + fmt::format("{}", fmt::join(available, ", "))}};
}

}  // namespace

json::Value toJson(const RunnerMetricsRecord& r) {
  json::Value out = json::Value::object();
  out["runnerId"] = r.RunnerID;
  out["name"] = r.Name;
  // Written only when true, so managed runners have no such key.
  if (r.External) out["external"] = true;
  out["stale"] = r.Stale;
  out["latest"] = r.Latest ? toJson(*r.Latest) : json::Value(nullptr);
  // Absent history becomes null, while history without buckets becomes an empty array; readers can
  // tell them apart.
  if (r.History) {
    json::Value buckets = json::Value::array();
    for (const MetricsBucket& b : *r.History) buckets.push_back(toJson(b));
    out["history"] = std::move(buckets);
  } else {
    out["history"] = nullptr;
  }
  out["historyError"] = r.HistoryError ? json::Value(*r.HistoryError) : json::Value(nullptr);
  return out;
}

json::Value toJson(const RunnerMetricsData& d) {
  json::Value out = json::Value::object();
  out["profile"] = d.Profile;
  out["origin"] = d.Origin;
  out["range"] = d.Range;
  out["from"] = d.From;
  out["to"] = d.To;
  out["bucketSeconds"] = d.BucketSeconds;
  out["availableRanges"] = d.AvailableRanges;
  json::Value runners = json::Value::array();
  for (const RunnerMetricsRecord& r : d.Runners) runners.push_back(toJson(r));
  out["runners"] = std::move(runners);
  return out;
}

bool staleSample(const std::string& receivedAt, std::chrono::system_clock::time_point now) {
  auto at = platform::parseRFC3339(receivedAt);
  // A time that cannot be parsed counts as not stale.
  if (!at) return false;
  const platform::UtcTime clock = platform::UtcTime::from(now);
  std::int64_t seconds = clock.seconds - at->seconds;
  std::int64_t nanos = clock.nanos - at->nanos;
  // Borrows a second so that nanos is never negative. With the clock at 1000 s 100 ns and the
  // sample at 820 s 200 ns, the difference 180 s and -100 ns becomes 179 s and 999,999,900 ns,
  // which is not stale. A sample from the future gives negative seconds and is not stale either.
  if (nanos < 0) {
    seconds -= 1;
    nanos += 1'000'000'000;
  }
  return seconds > kStaleSeconds || (seconds == kStaleSeconds && nanos > 0);
}

core::CliErrorPtr subscriptionRequired(const std::string& id, const std::string& message, const std::string& scope) {
  return std::make_shared<core::CliError>(
      exitcode::Authorization, id, "authorization", "SUBSCRIPTION_REQUIRED", message,
      json::Value{{"hint", "the same HTTP 403 is returned when the token lacks the " + scope + " scope"}});
}

Result<RunnerMetricsOptions> parseRunnerMetrics(const core::Flags& flags) {
  RunnerMetricsOptions o{flags.text("id"), flags.text("name"), flags.text("range")};
  // Testing given() as well as the value keeps an explicit empty --name from being taken as a
  // request for all runners.
  if ((!o.id.empty() && !o.name.empty()) || (flags.given("id") && !validRunnerID(o.id)) ||
      (flags.given("name") && o.name.empty()))
    return core::usageErr(kID, "at most one valid --id or --name is allowed");
  if (!validMetricsRange(o.range)) return core::usageErr(kID, "--range must be one of " + joinedRanges(", "));
  return o;
}

Status runRunnerMetrics(const RunnerMetricsOptions& o, core::Env& env) {
  const core::Invocation& inv = env.inv;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  // Both slots are checked before the first request, because the code below calls them without a
  // null test.
  if (!inv.RunnerLister || !inv.RunnerMonitoringReader) return runnerReaderUnavailable(kID);

  auto runners = listedRunners(env, *session);
  if (!runners) return runners.error();
  std::optional<MetricsRunner> selected;
  if (!o.id.empty() || !o.name.empty()) {
    auto one = selectRunner(*runners, o.id, o.name);
    if (!one) return one.error();
    selected = std::move(*one);
  }

  auto batch = inv.RunnerMonitoringReader->Batch(env.context, session->origin, session->token, o.range);
  if (!batch) {
    const Error* coded = firstWithExitCode(batch.error());
    // An authorization failure is caught before the general mapping so that it can name the likely
    // subscription cause and hint at the token scope.
    if (coded != nullptr && *coded->exitCode() == exitcode::Authorization)
      return subscriptionRequired(
          kID, "reading metrics was refused (HTTP 403), most likely because it requires an active paid subscription",
          "runners:read");
    return mapRunnerReadError(kID, batch.error());
  }

  // The map points into *runners, so that vector must stay unchanged until the loop ends. If an id
  // occurs twice, the later entry wins, which puts external runners ahead of managed ones.
  std::map<std::string, const MetricsRunner*> byID;
  for (const MetricsRunner& r : *runners) byID[r.ID] = &r;
  // Read once, so the samples are all judged against the same moment; inv.Now replaces the system
  // clock when set.
  const auto now = inv.Now ? inv.Now() : std::chrono::system_clock::now();

  RunnerMetricsData data{session->profile, session->origin,      batch->Range,           batch->From,
                         batch->To,        batch->BucketSeconds, batch->AvailableRanges, {}};
  const api::Redactor redactor = api::Redactor::forCommand(env.context);
  for (RunnerMonitoring& entry : batch->Runners) {
    if (selected && entry.RunnerID != selected->ID) continue;
    RunnerMetricsRecord record;
    record.RunnerID = entry.RunnerID;
    // A runner in the batch but in neither listing is still reported, with these fields left at
    // their defaults.
    if (auto it = byID.find(entry.RunnerID); it != byID.end()) {
      record.Name = it->second->Name;
      record.External = it->second->External;
      record.Concurrency = it->second->Concurrency;
    }
    // Must be computed before the next line moves the sample out of the entry.
    record.Stale = entry.Latest && staleSample(entry.Latest->ReceivedAt, now);
    record.Latest = std::move(entry.Latest);
    record.History = std::move(entry.History);
    // The history error is text from the batch, so it goes through the command's redactor before
    // it reaches the output.
    if (entry.HistoryError) record.HistoryError = redactor.apply(*entry.HistoryError);
    data.Runners.push_back(std::move(record));
  }
  // The selected runner was found in a listing, so an empty result means the batch has no entry
  // for it. Without a selector, an empty list is a normal success.
  if (selected && data.Runners.empty()) return notMonitored(*selected);

  // Still valid after the loop, which moved values only out of the batch's runner entries and left
  // AvailableRanges intact.
  std::vector<output::Warning> warnings = rangeWarnings(*batch, o.range);
  return core::writeSuccess(env.out, kID, output::Data(std::make_shared<RunnerMetricsPayload>(std::move(data))),
                            std::move(warnings));
}

void configureRunnerMetrics(core::Leaf& leaf) {
  cli::FlagSet& flags = leaf.flags();
  flags.addString("id", "",
                  "runner or external runner id; omit --id and --name for all runners shown in the dashboard");
  flags.addString("name", "", "exact runner or external runner name");
  flags.addString("range", "24h", "history range: " + joinedRanges("|")).candidates =
      std::vector<std::string>(std::begin(metricsRanges), std::end(metricsRanges));
  core::addProfileFlag(flags);
  leaf.bind(parseRunnerMetrics, runRunnerMetrics);
}

}  // namespace vantrel::commands::runner
