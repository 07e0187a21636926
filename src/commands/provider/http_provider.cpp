/*
 * Performs the provider calls in two ways. A cloud token travels in a POST that
 * postProviderSSHKeys builds, sends and decodes itself, while the saved credentials are read by
 * core::perform from the constant Operation descriptions. Either way a failure ends in an
 * ErrorTable: call-specific rows are joined ahead of the shared ones, and an outcome that no row
 * covers becomes the fallback, an incompatible response. The listers hold nothing but their HTTP
 * client, and origin and session token come in with each call.
 */
#include "commands/provider/http_provider.h"

#include <chrono>

#include "api/client.h"
#include "api/error.h"
#include "api/redact.h"
#include "api/url.h"
#include "commands/core/operation.h"
#include "platform/exit_code.h"

namespace vantrel::commands::provider {

namespace {

using core::ErrorRow;
using core::ErrorThen;
using namespace std::chrono_literals;

// 64 KiB, applied to the reads and, in the POST, to success and error bodies alike.
constexpr std::size_t kAnswerLimit = 65536;

// These outcomes are shared by the POST rows, which test a status, and the read rows, which test
// an exit class, so a refused login carries the same exit code, type and code by either route.
constexpr ErrorThen kUnauthenticated{exitcode::Authentication, "authentication", "UNAUTHENTICATED",
                                     "authentication failed"};
constexpr ErrorThen kForbidden{exitcode::Authorization, "authorization", "FORBIDDEN", "authorization failed"};
constexpr ErrorThen kRetryable{exitcode::Retryable, "retryable", "RETRYABLE", "request may be retried"};
constexpr ErrorThen kNetwork{exitcode::Network, "network", "NETWORK", "network error"};
// Serves as the fallback of every table below and so is the outcome for an answer that no row
// describes.
constexpr ErrorThen kIncompatible{exitcode::Compatibility, "compatibility", "INCOMPATIBLE_RESPONSE",
                                  "provider response is incompatible"};

// The POST goes by the answer's status alone; every other status is an incompatible answer.
constexpr ErrorRow kPostStatusRows[] = {
    {{.status = {401}}, kUnauthenticated},
    {{.status = {403}}, kForbidden},
    {{.status = {429}}, kRetryable},
    {{.status = core::kServerStatus}, kRetryable},
};

// The reads through the API client go by the exit class; 3, 4, 8 and 9 are kept.
constexpr ErrorRow kReadRows[] = {
    {{.exit = {exitcode::Authentication}}, kUnauthenticated},
    {{.exit = {exitcode::Authorization}}, kForbidden},
    {{.exit = {exitcode::Retryable}}, kRetryable},
    {{.exit = {exitcode::Network}}, kNetwork},
};

// What the DigitalOcean problem brings along: its provider and its detail, redacted.
void problemExtras(const api::Error& from, core::ServiceDetails& into) {
  // Attached to PROVIDER_API_ERROR alone in kDigitalOceanPostCodes; the other two kept codes of
  // that list name no extras.
  into["provider"] = from.provider;
  into["detail"] = from.safeDetail();
}

constexpr std::string_view kInvalidToken[] = {"INVALID_PROVIDER_TOKEN"};
constexpr std::string_view kPrecondition[] = {"PROVIDER_PRECONDITION_FAILED"};
constexpr std::string_view kAPIError[] = {"PROVIDER_API_ERROR"};
// A 400 is split by the problem's code, since the three codes need different advice. A 400 with
// some other code matches neither these rows nor kPostStatusRows and ends in the fallback. The 404
// row tests no code, so each 404 reads as a server without DigitalOcean support.
constexpr ErrorRow kDigitalOceanPostRows[] = {
    {{.status = {404}},
     {exitcode::NotFound, "not_found", "NOT_FOUND", "DigitalOcean is not available on this Vantrel server"}},
    {{.status = {400}, .codes = kInvalidToken},
     {.exit = exitcode::Validation,
      .typ = "validation",
      .text = "DigitalOcean refused the token; pass a valid personal access token",
      .keepsCode = true}},
    {{.status = {400}, .codes = kPrecondition},
     {.exit = exitcode::Validation,
      .typ = "validation",
      .text = "DigitalOcean refused the request because of the account's state, for example a locked account",
      .keepsCode = true}},
    {{.status = {400}, .codes = kAPIError},
     {.exit = exitcode::Validation,
      .typ = "validation",
      .text = "DigitalOcean refused the request, most likely because the token lacks a scope; a DigitalOcean token "
              "needs the custom scopes account:read, droplet:create, droplet:read, droplet:update, droplet:delete, "
              "image:read, reserved_ip:create, reserved_ip:read, reserved_ip:update, reserved_ip:delete, "
              "ssh_key:read and tag:create",
      .keepsCode = true}},
    {{.status = core::kServerStatus, .codes = kAPIError},
     {.exit = exitcode::Retryable,
      .typ = "retryable",
      .text = "the DigitalOcean API failed; retry later",
      .keepsCode = true}},
};
// The specific rows go first. A server status with PROVIDER_API_ERROR fits both the last
// DigitalOcean row and the plain server-status row; the first of them keeps the code and blames
// the DigitalOcean API, the second reports only RETRYABLE.
constexpr auto kDigitalOceanPostAllRows = core::joinRows(kDigitalOceanPostRows, kPostStatusRows);
// The codes that rows with keepsCode may pass on. Two are tied to 400; PROVIDER_API_ERROR has 0 in
// place of a status because its rows above cover 400 as well as the server statuses. A new row
// with keepsCode needs its code listed here too.
constexpr core::KeptCode kDigitalOceanPostCodes[] = {
    {"INVALID_PROVIDER_TOKEN", 400}, {"PROVIDER_PRECONDITION_FAILED", 400}, {"PROVIDER_API_ERROR", 0, problemExtras}};

constexpr std::string_view kTokenNotFound[] = {"HETZNER_TOKEN_NOT_FOUND"};
// Two kinds of 404 are told apart: with HETZNER_TOKEN_NOT_FOUND the id is unknown to the
// organization, without it the server does not offer saved tokens. The row with the code has to
// stay above the bare 404, which would fit both.
constexpr ErrorRow kHetznerTokenRows[] = {
    {{.status = {404}, .codes = kTokenNotFound},
     {.exit = exitcode::NotFound,
      .typ = "not_found",
      .text = "no saved Hetzner token with this id in the organization; see provider hetzner tokens",
      .keepsCode = true}},
    {{.status = {404}},
     {exitcode::NotFound, "not_found", "NOT_FOUND", "saved Hetzner tokens are not available on this Vantrel server"}},
};
// The read rows follow, so a failure that is no 404 is still sorted by its exit class.
constexpr auto kHetznerTokenAllRows = core::joinRows(kHetznerTokenRows, kReadRows);
constexpr core::KeptCode kHetznerTokenCodes[] = {{"HETZNER_TOKEN_NOT_FOUND", 404}};

// Kept as a constant of its own because both connection tables use it: alone for the list, and
// after the code rows for the keys of one connection.
constexpr ErrorRow kConnectionsUnavailable{{.status = {404}},
                                           {exitcode::NotFound, "not_found", "NOT_FOUND",
                                            "DigitalOcean connections are not available on this Vantrel server"}};
constexpr ErrorRow kConnectionRows[] = {kConnectionsUnavailable};
constexpr auto kConnectionAllRows = core::joinRows(kConnectionRows, kReadRows);

constexpr std::string_view kConnectionNotFound[] = {"DIGITALOCEAN_CONNECTION_NOT_FOUND"};
constexpr std::string_view kNeedsReconnect[] = {"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT"};
// The first two rows test the code alone, so they hold whatever status the service sends with it.
// The shared 404 row comes last: a 404 with DIGITALOCEAN_CONNECTION_NOT_FOUND would otherwise read
// as a server without connections.
constexpr ErrorRow kConnectionUseRows[] = {
    {{.codes = kConnectionNotFound},
     {.exit = exitcode::NotFound,
      .typ = "not_found",
      .text = "no DigitalOcean connection with this id in the organization; see provider digitalocean connections",
      .keepsCode = true}},
    {{.codes = kNeedsReconnect},
     {.exit = exitcode::Conflict,
      .typ = "conflict",
      .text = "the DigitalOcean connection has to be connected again in the dashboard (Organization settings)",
      .keepsCode = true}},
    kConnectionsUnavailable,
};
constexpr auto kConnectionUseAllRows = core::joinRows(kConnectionUseRows, kReadRows);
// No status is given here, in step with the rows above, which do not test one either.
constexpr core::KeptCode kConnectionUseCodes[] = {{"DIGITALOCEAN_CONNECTION_NOT_FOUND"},
                                                  {"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT"}};

// The operations take only the addresses of tables that are defined further down; the extern
// declarations in the header make that possible, and no table's contents are read while these
// constants are set up. Unlike the POST, which is sent once, each read may take three attempts.
const core::Operation kListTokens{
    .path = "/rest/provider/hetzner/tokens", .attempts = 3, .limit = kAnswerLimit, .errors = &kHetznerTokenErrors};
// The `{id}` in the path is filled from the id given to core::perform, after checkId has accepted
// it. It shares the token list's error table, as both can meet a server without saved tokens.
const core::Operation kTokenKeys{.path = "/rest/provider/hetzner/tokens/{id}/sshkeys",
                                 .checkId = runner::validRunnerID,
                                 .attempts = 3,
                                 .limit = kAnswerLimit,
                                 .errors = &kHetznerTokenErrors};
const core::Operation kListConnections{.path = "/rest/provider/digitalocean/connections",
                                       .attempts = 3,
                                       .limit = kAnswerLimit,
                                       .errors = &kDigitalOceanConnectionErrors};
// Uses the wider connection table, because only a call for one connection has an id that can be
// unknown or in need of reconnecting.
const core::Operation kConnectionKeys{.path = "/rest/provider/digitalocean/connections/{id}/sshkeys",
                                      .checkId = runner::validRunnerID,
                                      .attempts = 3,
                                      .limit = kAnswerLimit,
                                      .errors = &kDigitalOceanConnectionUseErrors};

// Reports a fixed outcome without consulting the table's rows, for a failure that has no HTTP
// status to look up.
ErrorPtr failure(const core::ErrorTable& table, const ErrorThen& then) { return core::serviceError(table, then); }

// One POST of a cloud token. Only the three headers go out, the cloud token only in the body;
// one exchange, no redirect followed, bounded by the command's context and the client's 30 s.
Result<std::vector<SafeSSHKey>> postProviderSSHKeys(const Context& ctx, const platform::HttpClient& http,
                                                    const std::string& origin, const std::string& token,
                                                    std::string_view path, const char* member,
                                                    const std::string& cloudToken, const core::ErrorTable& table) {
  // The origin is screened before either token is put into a request, so a refused origin ends
  // here with nothing sent.
  auto url = providerEndpoint(origin, path);
  if (!url) return core::incompatible(table);
  json::Value body = json::Value::object();
  // The member name is the caller's, since the two endpoints expect the cloud token under
  // different names.
  body[member] = cloudToken;

  platform::HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.headers = {
      {"Authorization", "Bearer " + token}, {"Accept", "application/json"}, {"Content-Type", "application/json"}};
  request.body = json::encode(body);
  request.bodyCap = kAnswerLimit;
  request.errorBodyCap = kAnswerLimit;
  // Both tokens are given to the redactor, as the service could echo either in a problem text.
  // Empty strings are left out because they are nothing to search for.
  std::vector<std::string> secrets;
  for (const std::string* s : {&token, &cloudToken}) {
    if (!s->empty()) secrets.push_back(*s);
  }
  auto redactor = std::make_shared<const api::Redactor>(std::move(secrets));
  // A token that cannot go into a header line is the caller's input, refused as the API client does.
  if (auto refused = api::refuseHeaders(request.headers, redactor)) return core::sanitize(table, refused);
  // The request is moved away here and must not be read afterwards; the redactor was built from
  // copies and stays usable for the answer.
  auto response = http.send(ctx, std::move(request));
  if (!response) {
    // What else the transport refuses to send is the origin, screened above; it is no network failure.
    if (const auto* refused = dynamic_cast<const platform::HttpError*>(response.error().get());
        refused != nullptr && refused->kind() == platform::HttpError::Kind::Refused) {
      return core::incompatible(table);
    }
    // Every other transport failure is a network error. When it was caused by a deadline, the same
    // error is also marked as timed out.
    ErrorPtr network = failure(table, kNetwork);
    return api::causedByDeadline(ctx, response.error()) ? api::markTimedOut(network) : network;
  }
  // Only a 2xx answer is decoded as keys. A 302, for example, is not followed and goes on to the
  // error path, where no row fits it and the fallback applies.
  if (response->status >= 200 && response->status <= 299) {
    // A body cut at the cap is refused before decoding, so a partial key list is never returned as
    // the whole.
    if (response->truncated) return core::incompatible(table);
    auto keys = runner::decodeProviderHetznerSSHKeys(std::move(response->body));
    if (!keys) return core::incompatible(table);
    return std::move(*keys);
  }
  // The service's problem, its texts redacted of both tokens, read through the table.
  auto problem = api::errorFromResponse(response->status, response->truncated ? "" : response->body, "", redactor);
  // A cut problem body was replaced by an empty one, which leaves no code to match. A cut 429 is
  // still retryable by its status, but a cut 400 from DigitalOcean misses the code rows and
  // becomes incompatible.
  return core::sanitize(table, problem);
}

}  // namespace

// Goes by status alone and keeps no service code: a 404 here is an incompatible response, whereas
// the DigitalOcean table below reports it as not found.
const core::ErrorTable kHetznerKeyPostErrors{.kind = kProviderErrorKind,
                                             .text = "provider SSH key request failed",
                                             .rows = kPostStatusRows,
                                             .fallback = kIncompatible};
const core::ErrorTable kDigitalOceanKeyPostErrors{.kind = kProviderErrorKind,
                                                  .text = "provider SSH key request failed",
                                                  .rows = kDigitalOceanPostAllRows,
                                                  .fallback = kIncompatible,
                                                  .kept = kDigitalOceanPostCodes};
// The read rows without any call-specific ones, so an exit class other than the four listed there
// becomes an incompatible response.
const core::ErrorTable kProviderAPIErrors{.kind = kProviderErrorKind,
                                          .text = "provider SSH key request failed",
                                          .rows = kReadRows,
                                          .fallback = kIncompatible};
const core::ErrorTable kHetznerTokenErrors{.kind = kProviderErrorKind,
                                           .text = "provider SSH key request failed",
                                           .rows = kHetznerTokenAllRows,
                                           .fallback = kIncompatible,
                                           .kept = kHetznerTokenCodes};
const core::ErrorTable kDigitalOceanConnectionErrors{.kind = kProviderErrorKind,
                                                     .text = "provider SSH key request failed",
                                                     .rows = kConnectionAllRows,
                                                     .fallback = kIncompatible};
const core::ErrorTable kDigitalOceanConnectionUseErrors{.kind = kProviderErrorKind,
                                                        .text = "provider SSH key request failed",
                                                        .rows = kConnectionUseAllRows,
                                                        .fallback = kIncompatible,
                                                        .kept = kConnectionUseCodes};

// Works on a copy, so the caller's client keeps its own time-out. Zero and negative values count
// as none and become 30 s; a time-out of 5 s stays 5 s.
platform::HttpClient newProviderHTTPClient(std::optional<platform::HttpClient> http) {
  platform::HttpClient client = http ? *http : platform::HttpClient{};
  if (client.timeout <= 0ns) client.timeout = 30s;
  return client;
}

// Rebuilds the URL from its parsed parts instead of appending to the text. A path within the
// origin is neither refused nor kept: an origin ending in /base loses that part.
std::optional<std::string> providerEndpoint(std::string_view origin, std::string_view path) {
  auto url = api::parseUrl(origin);
  if (!url || url->isOpaque || url->host.empty() || url->hasUser || url->forceQuery || !url->rawQuery.empty() ||
      !url->fragment.empty()) {
    return std::nullopt;
  }
  // Plain http would carry both tokens unencrypted, so it is accepted only when the host is the
  // local machine.
  if (url->scheme != "https" && !(url->scheme == "http" && platform::isLoopbackHost(url->hostname()))) {
    return std::nullopt;
  }
  // The path is appended as it stands and has to begin with a slash, as the literals passed by
  // both List methods do.
  return url->scheme + "://" + url->host + std::string(path);
}

// The two tokens must not be swapped: `token` authorizes the call to the service in a header,
// `cloudToken` is the Hetzner credential in the body.
Result<std::vector<SafeSSHKey>> HTTPProviderHetznerSSHKeyLister::List(const Context& ctx, const std::string& origin,
                                                                      const std::string& token,
                                                                      const std::string& cloudToken) {
  return postProviderSSHKeys(ctx, http_, origin, token, "/rest/provider/hetzner/sshkeys", "hetznerAuthToken",
                             cloudToken, kHetznerKeyPostErrors);
}

// The empty request part fits a path without an id.
Result<std::vector<SafeHetznerToken>> HTTPProviderHetznerSSHKeyLister::ListTokens(const Context& ctx,
                                                                                  const std::string& origin,
                                                                                  const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListTokens, {}, hetznerTokensFromWire);
}

// Shares its decoder with ConnectionSSHKeys, so a change to savedCredentialSSHKeysFromWire affects
// both clouds.
Result<std::vector<SafeSSHKey>> HTTPProviderHetznerSSHKeyLister::TokenSSHKeys(const Context& ctx,
                                                                              const std::string& origin,
                                                                              const std::string& token,
                                                                              const std::string& tokenId) {
  return core::perform(ctx, {origin, token, http_}, kTokenKeys, {.id = tokenId}, savedCredentialSSHKeysFromWire);
}

// Differs from the Hetzner call only in its path, its body member and an error table that knows
// DigitalOcean's problem codes.
Result<std::vector<SafeSSHKey>> HTTPProviderDigitalOceanSSHKeyLister::List(const Context& ctx,
                                                                           const std::string& origin,
                                                                           const std::string& token,
                                                                           const std::string& cloudToken) {
  return postProviderSSHKeys(ctx, http_, origin, token, "/rest/provider/digitalocean/sshkeys", "providerAuthToken",
                             cloudToken, kDigitalOceanKeyPostErrors);
}

Result<std::vector<SafeSSHKey>> HTTPProviderDigitalOceanSSHKeyLister::ConnectionSSHKeys(
    const Context& ctx, const std::string& origin, const std::string& token, const std::string& connectionId) {
  return core::perform(ctx, {origin, token, http_}, kConnectionKeys, {.id = connectionId},
                       savedCredentialSSHKeysFromWire);
}

Result<std::vector<SafeDigitalOceanConnection>> HTTPProviderDigitalOceanSSHKeyLister::ListConnections(
    const Context& ctx, const std::string& origin, const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListConnections, {}, digitalOceanConnectionsFromWire);
}

Result<std::shared_ptr<HTTPProviderHetznerSSHKeyLister>> NewHTTPProviderHetznerSSHKeyLister(
    std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPProviderHetznerSSHKeyLister>(newProviderHTTPClient(std::move(http)));
}

// The Result is always a value, which the fallback getters below rely on when they dereference it
// unchecked.
Result<std::shared_ptr<HTTPProviderDigitalOceanSSHKeyLister>> NewHTTPProviderDigitalOceanSSHKeyLister(
    std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPProviderDigitalOceanSSHKeyLister>(newProviderHTTPClient(std::move(http)));
}

// A lister made here is not stored in the Invocation, so with an empty slot each call makes a new
// one. The caller's shared pointer keeps it alive.
std::shared_ptr<HetznerTokenLister> hetznerTokenLister(const core::Invocation& inv) {
  if (inv.HetznerTokenLister) return inv.HetznerTokenLister;
  return *NewHTTPProviderHetznerSSHKeyLister();
}

std::shared_ptr<DigitalOceanConnectionLister> digitalOceanConnectionLister(const core::Invocation& inv) {
  if (inv.DigitalOceanConnectionLister) return inv.DigitalOceanConnectionLister;
  return *NewHTTPProviderDigitalOceanSSHKeyLister();
}

}  // namespace vantrel::commands::provider
