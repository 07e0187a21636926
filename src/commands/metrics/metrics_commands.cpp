/*
 * Implements the metrics connection commands in three steps: a configure function declares the
 * flags and binds a parser to a runner, the parser turns flags into options, and the runner opens
 * a session, calls the client and writes the result. Get, update and delete first resolve a
 * selector to a stored connection. Update and delete then go through
 * cache::sendConfirmingRecreate, which can repeat the request with recreation allowed once the
 * user agrees. Flag mistakes are reported before a session is opened wherever the flags alone
 * reveal them.
 */
#include "commands/metrics/metrics_commands.h"

#include <algorithm>

#include "commands/cache/cache_connection.h"
#include "commands/cache/recreate_flow.h"
#include "commands/core/mutation_input.h"
#include "commands/core/questions.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/core/setting_flags.h"
#include "commands/metrics/http_metrics.h"
#include "output/human.h"

namespace vantrel::commands::metrics {

namespace {

constexpr const char* kUpdateNextStep =
    "the external runners in reinstallRunners keep the previous settings until each gets a new install command "
    "(external-runner install-command)";
constexpr const char* kDeleteNextStep =
    "the agents of the external runners in stoppedExternalRunners stopped sending; uninstall them, or select a "
    "destination and run a new install command (external-runner install-command)";
constexpr const char* kEndpointHelp = "OTLP/HTTP base endpoint (https://...); /v1/metrics is appended";

// The flags that count as a change. The selector flags and --yes are left out, so "--id X --yes"
// alone is rejected as an empty update.
constexpr std::string_view kUpdateFlags[] = {"new-name",   "endpoint",     "header",
                                             "header-env", "header-stdin", "no-headers"};

// The kind and code identify the refusal that leads to a confirmation. Both must equal what the
// HTTP client puts on its errors, and the code must stay in that client's kept list with its
// runners, since the question names them.
constexpr cache::RecreateRequest kRecreate{
    kMetricsErrorKind, "METRICS_CONNECTION_RECREATE_REQUIRED",
    "this change recreates the VMs of active runners that use the connection; unknown runners keep the previous "
    "settings until edited or recreated; repeat with --yes to confirm"};

json::Value connectionValue(const MetricsConnection& c) { return json::toValue(c, kMetricsConnectionFields); }

// The names of the external runners, joined for a question.
std::string externalUsageNames(const std::vector<ExternalRunnerUsage>& runners) {
  // Runners named a and b give "a, b"; an empty list gives "".
  std::string out;
  for (const ExternalRunnerUsage& r : runners) {
    if (!out.empty()) out += ", ";
    out += r.Name;
  }
  return out;
}

void addMetricsSelectorFlags(cli::FlagSet& flags) {
  flags.addString("id", "", "connection id");
  flags.addString("name", "", "connection name");
  core::addProfileFlag(flags);
}

}  // namespace

Result<std::optional<std::string>> metricsEndpointFlag(const core::Flags& flags) {
  // An absent flag is an empty optional, not an error, so create can demand it and update can
  // leave the endpoint alone. A flag given as "" counts as given and fails the check below.
  if (!flags.given("endpoint")) return std::optional<std::string>();
  const std::string& endpoint = flags.text("endpoint");
  if (!core::validMutationText(endpoint) || !endpoint.starts_with("https://"))
    return ErrorPtr(flags.usage("--endpoint must be an https:// URL"));
  return std::optional<std::string>(endpoint);
}

Result<MetricsCreateOptions> parseMetricsCreate(const core::Flags& flags) {
  // The flag defaults to "", so one check covers both a missing and an empty name.
  const std::string& name = flags.text("name");
  if (!core::validMutationText(name)) return ErrorPtr(flags.usage("a non-empty --name is required"));
  auto endpoint = metricsEndpointFlag(flags);
  if (!endpoint) return endpoint.error();
  // The outer result was tested above for a bad value; this inner optional tells whether the flag
  // was given at all.
  if (!*endpoint) return ErrorPtr(flags.usage("--endpoint is required"));
  return MetricsCreateOptions{name, **endpoint, headerFlagValues(flags)};
}

Result<MetricsUpdateOptions> parseMetricsUpdate(const core::Flags& flags) {
  auto selector = readMetricsSelector(flags);
  if (!selector) return selector.error();
  // Checked before the individual values, so a command that changes nothing gets this message
  // rather than a complaint about one flag.
  if (!core::anyFlagChanged(flags, kUpdateFlags))
    return ErrorPtr(flags.usage(
        "at least one of --new-name, --endpoint, --header, --header-env, --header-stdin or --no-headers is required"));
  MetricsUpdateOptions o;
  o.selector = std::move(*selector);
  if (flags.given("new-name")) {
    if (!core::validMutationText(flags.text("new-name")))
      return ErrorPtr(flags.usage("--new-name must be non-empty single-line text"));
    o.newName = flags.text("new-name");
  }
  auto endpoint = metricsEndpointFlag(flags);
  if (!endpoint) return endpoint.error();
  o.endpoint = std::move(*endpoint);
  // Header flags are only gathered here. runMetricsUpdate parses them, as that step needs the Env,
  // and it also rejects their combination with --no-headers.
  o.headers = headerFlagValues(flags);
  o.noHeaders = flags.boolean("no-headers");
  o.yes = flags.boolean("yes");
  return o;
}

Result<MetricsDeleteOptions> parseMetricsDelete(const core::Flags& flags) {
  auto selector = readMetricsSelector(flags);
  if (!selector) return selector.error();
  const bool yes = flags.boolean("yes");
  // Without --yes a question must be asked, so a run that may not prompt fails here, before any
  // session or request.
  if (!yes && !flags.globals().mayPrompt)
    return ErrorPtr(flags.usage("--yes is required to delete a Metrics connection"));
  return MetricsDeleteOptions{std::move(*selector), yes};
}

Status runMetricsList(const core::NoOptions&, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  // The client is a pointer in the invocation and may be null, so it is tested before use.
  if (!env.inv.MetricsConnections) return unavailableMetrics(env.id);
  auto listed = env.inv.MetricsConnections->List(env.context, session->origin, session->token);
  if (!listed) return mapMetricsError(env.id, listed.error(), false);
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "connections", json::toValue(*listed, kMetricsConnectionFields));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runMetricsGet(const MetricsSelector& s, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  // Resolves the selector to a full connection, so the output has the same shape whether it was
  // chosen by id or by name.
  auto connection = selectedMetricsConnection(env, *session, s);
  if (!connection) return connection.error();
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "connection", connectionValue(*connection));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runMetricsCreate(const MetricsCreateOptions& o, core::Env& env) {
  // Parsed before the session is opened, so malformed header flags fail without any contact with
  // the service.
  auto headers = parseMetricsHeaderFlags(env, o.headers);
  if (!headers) return headers.error();
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.MetricsConnections) return unavailableMetrics(env.id);
  // Every --header name is asked for: a new connection stores no value yet.
  auto list = headerRequests(env, *headers, nullptr);
  if (!list) return list.error();
  auto created = env.inv.MetricsConnections->Create(env.context, session->origin, session->token,
                                                    {o.name, o.endpoint, std::move(*list)});
  if (!created) return mapMetricsError(env.id, created.error(), true);
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "connection", connectionValue(*created));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runMetricsUpdate(const MetricsUpdateOptions& o, core::Env& env) {
  auto headers = parseMetricsHeaderFlags(env, o.headers);
  if (!headers) return headers.error();
  // The two ask for opposite things, an empty set and a named set, so neither is allowed to win
  // silently.
  if (o.noHeaders && headers->given)
    return core::usageErr(env.id, "--no-headers cannot be combined with --header, --header-env or --header-stdin");
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto current = selectedMetricsConnection(env, *session, o.selector);
  if (!current) return current.error();

  MetricsConnectionRequest request{o.newName.value_or(current->Name), o.endpoint.value_or(current->Endpoint), {}};
  if (headers->given) {
    // The named headers become the whole set; stored ones named without a value keep theirs.
    auto list = headerRequests(env, *headers, &current->Headers);
    if (!list) return list.error();
    request.Headers = std::move(*list);
  } else if (!o.noHeaders) {
    // Every stored header by name alone, so all keep their values.
    for (const MetricsConnectionHeader& h : current->Headers) request.Headers.push_back({h.Name, std::nullopt});
  }

  core::Questions questions(env);
  // The helper chooses the value of recreate for each send; with kRecreate it recognises the
  // service's demand for confirmation, and o.yes stands for an answer given beforehand. The
  // callbacks capture locals by reference, so request, current and questions must outlive this
  // call.
  auto updated = cache::sendConfirmingRecreate<MetricsConnectionUpdateResult>(
      env, o.yes, kRecreate,
      [&](bool recreate) {
        // Uses the resolved ID, not the selector, so a rename or a repeated send still targets the
        // same connection.
        return env.inv.MetricsConnections->Update(env.context, session->origin, session->token, current->ID, request,
                                                  recreate);
      },
      [&](const std::vector<cache::CacheUsage>& runners) {
        return cache::confirmRecreate(questions, "Metrics connection " + current->Name, runners);
      },
      [&](const ErrorPtr& err) { return mapMetricsError(env.id, err, true); });
  if (!updated) return updated.error();

  // Both runner lists are written even when empty, so a reader of the output can rely on the keys.
  // The two entries after them appear only when the matching list has runners.
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "connection", connectionValue(updated->Connection));
  json::insertSorted(data, "recreatedRunners", json::toValue(updated->RecreatedRunners, cache::kCacheUsageFields));
  json::insertSorted(data, "reinstallRunners", json::toValue(updated->ReinstallRunners, kExternalRunnerUsageFields));
  if (!updated->RecreatedRunners.empty()) json::insertSorted(data, "paid_resource_effect", "recreate");
  // External runners are not recreated by the service, so the user is told which step remains.
  if (!updated->ReinstallRunners.empty()) json::insertSorted(data, "nextStep", kUpdateNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runMetricsDelete(const MetricsDeleteOptions& o, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto connection = selectedMetricsConnection(env, *session, o.selector);
  if (!connection) return connection.error();

  // Both questions read their answers through the one buffered reader.
  core::Questions questions(env);
  // With --yes this question is skipped, and the same flag is passed on below to cover the
  // recreation too.
  if (!o.yes) {
    // Names come from the service and are printed to a terminal, so they are sanitized before they
    // join the question.
    std::string question = "Delete Metrics connection " + output::sanitizeHuman(connection->Name) +
                           " and its stored headers, so its runners send to no connection?";
    if (!connection->ExternalRunners.empty())
      question += " The agents of the external runners " +
                  output::sanitizeHuman(externalUsageNames(connection->ExternalRunners)) +
                  " stop sending until reinstalled.";
    // Anything but an explicit yes ends the command before a delete is sent.
    if (questions.yesNo(question) != core::Questions::Answer::Yes)
      return core::usageErr(env.id, "operation was not confirmed");
  }

  // Deletion can be refused for active runners just like an update, so a user who agreed above may
  // be asked a second time, now with the affected runners listed.
  auto deleted = cache::sendConfirmingRecreate<MetricsConnectionDeleteResult>(
      env, o.yes, kRecreate,
      [&](bool recreate) {
        return env.inv.MetricsConnections->Delete(env.context, session->origin, session->token, connection->ID,
                                                  recreate);
      },
      [&](const std::vector<cache::CacheUsage>& runners) {
        return cache::confirmRecreate(questions, "Metrics connection " + connection->Name, runners);
      },
      [&](const ErrorPtr& err) { return mapMetricsError(env.id, err, false); });
  if (!deleted) return deleted.error();

  json::Value data = core::sessionData(*session);
  // The delete answer carries only runner lists, so the id comes from the connection resolved
  // earlier.
  json::insertSorted(data, "connectionId", connection->ID);
  // A constant, since this point is reached only after the delete succeeded.
  json::insertSorted(data, "deleted", true);
  json::insertSorted(data, "detachedRunners", json::toValue(deleted->DetachedRunners, cache::kCacheUsageFields));
  json::insertSorted(data, "recreatedRunners", json::toValue(deleted->RecreatedRunners, cache::kCacheUsageFields));
  json::insertSorted(data, "stoppedExternalRunners",
                     json::toValue(deleted->StoppedExternalRunners, kExternalRunnerUsageFields));
  // Recreated runners and stopped external runners are independent, so the output may hold both
  // entries, one or neither.
  if (!deleted->RecreatedRunners.empty()) json::insertSorted(data, "paid_resource_effect", "recreate");
  if (!deleted->StoppedExternalRunners.empty()) json::insertSorted(data, "nextStep", kDeleteNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

void configureMetricsList(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runMetricsList);
}

void configureMetricsGet(core::Leaf& leaf) {
  addMetricsSelectorFlags(leaf.flags());
  // Get has no options beyond the selector, so the selector reader itself serves as the parser.
  leaf.bind(readMetricsSelector, runMetricsGet);
}

void configureMetricsCreate(core::Leaf& leaf) {
  cli::FlagSet& flags = leaf.flags();
  // Here --name is the name to give, not a way to select, so the shared selector flags, which
  // include --id, are not used.
  flags.addString("name", "", "connection name, unique in the organization");
  core::addProfileFlag(flags);
  flags.addString("endpoint", "", kEndpointHelp);
  addMetricsHeaderFlags(flags);
  leaf.bind(parseMetricsCreate, runMetricsCreate);
}

void configureMetricsUpdate(core::Leaf& leaf) {
  cli::FlagSet& flags = leaf.flags();
  addMetricsSelectorFlags(flags);
  // Separate from --name, which on this command selects the connection to change.
  flags.addString("new-name", "", "rename the connection");
  flags.addString("endpoint", "", kEndpointHelp);
  addMetricsHeaderFlags(flags);
  flags.addBool("no-headers", false, "remove all headers");
  flags.addBool("yes", false,
                "confirm recreating the VMs of active runners that use the connection; required when the endpoint or "
                "headers change");
  leaf.bind(parseMetricsUpdate, runMetricsUpdate);
}

void configureMetricsDelete(core::Leaf& leaf) {
  addMetricsSelectorFlags(leaf.flags());
  // Read twice: parseMetricsDelete requires it when prompting is not possible, and
  // runMetricsDelete uses it to skip both questions.
  leaf.flags().addBool("yes", false,
                       "confirm deleting the connection, after which its runners send to no connection; the active "
                       "ones are recreated");
  leaf.bind(parseMetricsDelete, runMetricsDelete);
}

}  // namespace vantrel::commands::metrics
