/*
 * Runs each external-runner call through core::perform: a client method hands over the origin,
 * token and HTTP client, a constant Operation with path, attempts and error table, the id or JSON
 * body where needed, and a decoder for the answer. The methods share only http_, which they pass
 * on unchanged. Reads and mutations use error tables that differ in their exit rule. listExternal
 * works on top of any client and turns a not-found failure into an empty list.
 */
#include "commands/external_runner/http_external_runner.h"

#include <algorithm>

#include "commands/core/operation.h"
#include "platform/exit_code.h"

namespace vantrel::commands::external_runner {

namespace {

using core::KeptCode;

// Both error tables and knownExternalRunnerCode use this one list, so a code added here is kept in
// errors and recognised by the lookup together. The lookup compares exactly, case included.
constexpr KeptCode kKnownCodes[] = {{"EXTERNAL_RUNNER_NOT_FOUND"},  {"INVALID_EXTERNAL_RUNNER"},
                                    {"INVALID_METRICS_CONNECTION"}, {"NOTHING_TO_INSTALL"},
                                    {"SUBSCRIPTION_REQUIRED"},      {"PLATFORM_CHANGE_BLOCKED"}};

constexpr core::ErrorThen kIncompatible{.exit = exitcode::Compatibility};
constexpr std::size_t kListLimit = 4 * 1024 * 1024;

// The operations take only the address of an error table, so they may stand above the tables'
// definitions.
const core::Operation kListRunners{
    .path = "/rest/external-runner", .attempts = 3, .limit = kListLimit, .errors = &kExternalRunnerReadErrors};
const core::Operation kGetRunner{.path = "/rest/external-runner/{id}",
                                 .checkId = validExternalRunnerID,
                                 .attempts = 3,
                                 .errors = &kExternalRunnerReadErrors};
// With attempts left unset a create goes out once; repeating the POST after a lost answer could
// create a second runner.
const core::Operation kCreateRunner{
    .method = "POST", .path = "/rest/external-runner", .errors = &kExternalRunnerMutationErrors};
const core::Operation kUpdateRunner{.method = "PUT",
                                    .path = "/rest/external-runner/{id}",
                                    .checkId = validExternalRunnerID,
                                    .errors = &kExternalRunnerMutationErrors};
const core::Operation kDeleteRunner{.method = "DELETE",
                                    .path = "/rest/external-runner/{id}",
                                    .checkId = validExternalRunnerID,
                                    .errors = &kExternalRunnerMutationErrors};
const core::Operation kInstallLink{.method = "POST",
                                   .path = "/rest/external-runner/{id}/install-link",
                                   .checkId = validExternalRunnerID,
                                   .errors = &kExternalRunnerMutationErrors};

}  // namespace

// A service code survives only when it is listed in kept; a failure that no row covers ends in the
// fallback, the compatibility exit.
const core::ErrorTable kExternalRunnerReadErrors{.kind = kExternalRunnerErrorKind,
                                                 .text = "external runner request failed",
                                                 .rule = api::ExitRule::Read,
                                                 .rows = core::kExitClassRows,
                                                 .fallback = kIncompatible,
                                                 .kept = kKnownCodes};
// Derived from the read table so that only the exit rule differs: a 5xx is exit 8 for a read and
// 10 here. It must stay below that table, because such objects in one source file are initialised
// from top to bottom.
const core::ErrorTable kExternalRunnerMutationErrors =
    core::underRule(kExternalRunnerReadErrors, api::ExitRule::Mutation);

bool knownExternalRunnerCode(std::string_view code) {
  return std::any_of(std::begin(kKnownCodes), std::end(kKnownCodes), [&](const KeptCode& k) { return k.code == code; });
}

Result<SafeExternalRunner> HTTPExternalRunnerClient::Create(const Context& ctx, const std::string& origin,
                                                            const std::string& token,
                                                            const ExternalRunnerRequest& request) {
  // perform gets the address of this local, so body has to stay alive for the whole call.
  const json::Value body = json::toValue(request, kExternalRunnerRequestFields);
  return core::perform(ctx, {origin, token, http_}, kCreateRunner, {.body = &body}, decodeExternalRunner);
}

Result<std::string> HTTPExternalRunnerClient::Delete(const Context& ctx, const std::string& origin,
                                                     const std::string& token, const std::string& id) {
  // The decoder needs the requested id to compare it with the one in the answer, hence the lambda;
  // it refers to the caller's string, which outlives the call.
  return core::perform(ctx, {origin, token, http_}, kDeleteRunner, {.id = id},
                       [&](json::JsonRef v) { return decodeDeleteAnswer(v, id); });
}

Result<SafeExternalRunner> HTTPExternalRunnerClient::Get(const Context& ctx, const std::string& origin,
                                                         const std::string& token, const std::string& id) {
  return core::perform(ctx, {origin, token, http_}, kGetRunner, {.id = id}, decodeExternalRunner);
}

Result<ExternalInstallLink> HTTPExternalRunnerClient::InstallLink(const Context& ctx, const std::string& origin,
                                                                  const std::string& token, const std::string& id) {
  return core::perform(ctx, {origin, token, http_}, kInstallLink, {.id = id}, decodeInstallLink);
}

Result<std::vector<SafeExternalRunner>> HTTPExternalRunnerClient::List(const Context& ctx, const std::string& origin,
                                                                       const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListRunners, {},
                       [](json::JsonRef v) { return json::decodedList(v, kSafeExternalRunnerFields); });
}

Result<SafeExternalRunner> HTTPExternalRunnerClient::Update(const Context& ctx, const std::string& origin,
                                                            const std::string& token, const std::string& id,
                                                            const ExternalRunnerRequest& request) {
  const json::Value body = json::toValue(request, kExternalRunnerRequestFields);
  return core::perform(ctx, {origin, token, http_}, kUpdateRunner, {.id = id, .body = &body}, decodeExternalRunner);
}

std::shared_ptr<HTTPExternalRunnerClient> NewHTTPExternalRunnerClient(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPExternalRunnerClient>(std::move(http));
}

Result<std::vector<SafeExternalRunner>> listExternal(ExternalRunnerClient& client, const Context& ctx,
                                                     const std::string& origin, const std::string& token) {
  auto listed = client.List(ctx, origin, token);
  if (listed) return listed;
  // The pointer is null when the error is not of this client's kind. Such an error, like a service
  // error with another exit, goes back unchanged, so an outage is not mistaken for an empty list.
  const core::ServiceError* e = core::findServiceError(listed.error(), kExternalRunnerErrorKind);
  if (e != nullptr && e->exit == exitcode::NotFound) return std::vector<SafeExternalRunner>{};
  return listed;
}

}  // namespace vantrel::commands::external_runner
