/*
 * Turns the runner cache calls into HTTP requests described by constant data: an Operation holds
 * the path, method, id check, attempts and error table of one call, and core::perform gets it
 * together with the origin, the token, http_ and a decoder. Each client method only picks the
 * operation, builds a body and its secrets where the call sends one, and returns what perform
 * returns. Failures are shaped by two error tables, one for each exit rule. For the codes marked
 * with keepRunners the affected runners travel inside the error as JSON text, which errorRunners
 * parses back into records.
 */
#include "commands/cache/http_cache.h"

#include <algorithm>

#include "commands/core/operation.h"
#include "platform/exit_code.h"

namespace vantrel::commands::cache {

namespace {

using core::KeptCode;

// The same codes that carry keepRunners in kKnownCacheCodes. The two lists are not linked, so a
// code that starts or stops listing runners has to change in both.
constexpr std::string_view kCacheRunnerCodes[] = {"CACHE_IN_USE", "CACHE_RECREATE_REQUIRED", "RUNNER_LOCKED"};

// clang-format off
constexpr KeptCode kKnownCacheCodes[] = {
    {"CACHE_NOT_FOUND"},
    {"CACHE_NAME_TAKEN"},
    {"CACHE_IN_USE", 0, keepRunners},
    {"CACHE_RECREATE_REQUIRED", 0, keepRunners},
    {"CACHE_CONFLICT"},
    {"INVALID_CACHE"},
    {"RUNNER_LOCKED", 0, keepRunners},
    {"CACHE_TEST_RATE_LIMITED"},
};
// clang-format on

constexpr core::ErrorThen kIncompatible{.exit = exitcode::Compatibility};

// The error tables are defined further down; that works because an operation takes only their
// address and the header declares them extern.
const core::Operation kListCaches{.path = "/rest/caches", .attempts = 3, .errors = &kCacheReadErrors};
const core::Operation kGetCache{
    .path = "/rest/caches/{id}", .checkId = validCacheID, .attempts = 3, .errors = &kCacheReadErrors};
const core::Operation kCreateCache{.method = "POST", .path = "/rest/caches", .errors = &kCacheMutationErrors};
const core::Operation kUpdateCache{
    .method = "PUT", .path = "/rest/caches/{id}", .checkId = validCacheID, .errors = &kCacheMutationErrors};
// The flag is fixed in the path's query, so Update chooses between two operations and needs no
// query parameter of its own.
const core::Operation kUpdateCacheRecreating{.method = "PUT",
                                             .path = "/rest/caches/{id}?recreateRunners=true",
                                             .checkId = validCacheID,
                                             .errors = &kCacheMutationErrors};
// Delete returns a plain Status and passes no decoder, which is why the answer is marked Unread
// and the accepted status is set here.
const core::Operation kDeleteCache{.method = "DELETE",
                                   .path = "/rest/caches/{id}",
                                   .checkId = validCacheID,
                                   .accepted = core::kNoContent,
                                   .answer = core::Answer::Unread,
                                   .errors = &kCacheMutationErrors};
// A POST that uses the read table, so a failed test exits by the read rule. It sets no attempts,
// unlike the list and get operations.
const core::Operation kTestCache{.method = "POST", .path = "/rest/caches/test", .errors = &kCacheReadErrors};
const core::Operation kTestSavedCache{
    .method = "POST", .path = "/rest/caches/{id}/test", .checkId = validCacheID, .errors = &kCacheReadErrors};

// The secret key a body carries, for the call's redactor.
std::vector<std::string> secretsOf(const CacheConnection& c) {
  // An absent key and an empty one both give no secrets, so the redactor is never handed an empty
  // string to look for.
  if (!c.SecretKey || c.SecretKey->empty()) return {};
  return {*c.SecretKey};
}

std::optional<SafeCache> decodeCache(json::JsonRef v) { return json::decoded(v, kSafeCacheFields); }
std::optional<CacheTestResult> decodeTest(json::JsonRef v) { return json::decoded(v, kCacheTestResultFields); }

}  // namespace

const core::ErrorTable kCacheReadErrors{.kind = kCacheErrorKind,
                                        .text = "cache request failed",
                                        .rule = api::ExitRule::Read,
                                        .rows = core::kExitClassRows,
                                        .fallback = kIncompatible,
                                        .kept = kKnownCacheCodes};
// Has to stay below kCacheReadErrors, because it is made from that table's value and objects in
// one source file are initialised in the order of their definitions. A row or kept code changed
// above reaches both tables.
const core::ErrorTable kCacheMutationErrors = core::underRule(kCacheReadErrors, api::ExitRule::Mutation);

// Searches the very table that the error tables use as `kept`, so this answer cannot drift from
// the codes a failure keeps.
bool knownCacheCode(std::string_view code) {
  return std::any_of(std::begin(kKnownCacheCodes), std::end(kKnownCacheCodes),
                     [&](const KeptCode& k) { return k.code == code; });
}

bool cacheRunnerCode(std::string_view code) {
  return std::find(std::begin(kCacheRunnerCodes), std::end(kCacheRunnerCodes), code) != std::end(kCacheRunnerCodes);
}

void keepRunners(const api::Error& from, core::ServiceDetails& into) {
  if (from.runners.empty()) return;
  auto doc = json::Document::parse(from.runners);
  if (!doc) return;
  // The list is decoded to records and written again instead of copying the service's text, so
  // only what kCacheUsageFields names gets into the details.
  auto runners = decodeCacheUsages(doc->root());
  if (!runners) return;
  std::string text;
  json::Writer w(text);
  w.beginArray(runners->size());
  for (const CacheUsage& r : *runners) json::writeRecord(w, r, kCacheUsageFields);
  w.endArray();
  into.emplace(kRunnersDetail, std::move(text));
}

std::vector<CacheUsage> errorRunners(const core::ServiceError& err) {
  // A missing entry, text that does not parse and a list that does not decode all end in the same
  // empty vector, so a caller cannot tell them from an error that listed no runners.
  auto it = err.details.find(kRunnersDetail);
  if (it == err.details.end()) return {};
  auto doc = json::Document::parse(it->second);
  if (!doc) return {};
  return decodeCacheUsages(doc->root()).value_or(std::vector<CacheUsage>{});
}

Result<SafeCache> HTTPRunnerCacheClient::Create(const Context& ctx, const std::string& origin, const std::string& token,
                                                const CacheRequest& request) {
  // perform receives the body by address, so it is a named local that lives until the call has
  // returned.
  const json::Value body = cacheRequestBody(request);
  const auto secrets = secretsOf(request.Connection);
  return core::perform(ctx, {origin, token, http_}, kCreateCache, {.body = &body, .secrets = secrets}, decodeCache);
}

Status HTTPRunnerCacheClient::Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                     const std::string& id) {
  return core::perform(ctx, {origin, token, http_}, kDeleteCache, {.id = id});
}

Result<SafeCache> HTTPRunnerCacheClient::Get(const Context& ctx, const std::string& origin, const std::string& token,
                                             const std::string& id) {
  return core::perform(ctx, {origin, token, http_}, kGetCache, {.id = id}, decodeCache);
}

Result<std::vector<SafeCache>> HTTPRunnerCacheClient::List(const Context& ctx, const std::string& origin,
                                                           const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListCaches, {},
                       [](json::JsonRef v) { return json::decodedList(v, kSafeCacheFields); });
}

Result<CacheTestResult> HTTPRunnerCacheClient::Test(const Context& ctx, const std::string& origin,
                                                    const std::string& token, const CacheConnection& connection) {
  const json::Value body = cacheConnectionBody(connection);
  const auto secrets = secretsOf(connection);
  return core::perform(ctx, {origin, token, http_}, kTestCache, {.body = &body, .secrets = secrets}, decodeTest);
}

Result<CacheTestResult> HTTPRunnerCacheClient::TestSaved(const Context& ctx, const std::string& origin,
                                                         const std::string& token, const std::string& id) {
  // Only the id goes out and no connection, so there is no body and no secret to redact; the
  // answer is decoded as for Test.
  return core::perform(ctx, {origin, token, http_}, kTestSavedCache, {.id = id}, decodeTest);
}

Result<CacheUpdateResult> HTTPRunnerCacheClient::Update(const Context& ctx, const std::string& origin,
                                                        const std::string& token, const std::string& id,
                                                        const CacheRequest& request, bool recreate) {
  const json::Value body = cacheRequestBody(request);
  const auto secrets = secretsOf(request.Connection);
  // `recreate` switches the operation and nothing else. The body is built the same way for both,
  // so a caller can repeat the same change with the flag set after a confirmation.
  return core::perform(ctx, {origin, token, http_}, recreate ? kUpdateCacheRecreating : kUpdateCache,
                       {.id = id, .body = &body, .secrets = secrets},
                       [](json::JsonRef v) { return json::decoded(v, kCacheUpdateResultFields); });
}

std::shared_ptr<HTTPRunnerCacheClient> NewHTTPRunnerCacheClient(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPRunnerCacheClient>(std::move(http));
}

}  // namespace vantrel::commands::cache
