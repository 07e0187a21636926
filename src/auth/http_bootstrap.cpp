/*
 * Runs the HTTP calls of a login and turns each failure into an auth error kind. A call builds its
 * own client from the origin and session token; the object keeps nothing between calls except the
 * optional HTTP client, so the caller carries the session from Authenticate to the later calls.
 * Request failures go through mapBootstrapAPIError, directly or by way of mapMFAError.
 * Authenticate and VerifyMFA try lostAnswer first, because the mapping would report a lost POST as
 * an unknown outcome.
 */
#include "auth/http_bootstrap.h"

#include <date/date.h>

#include "auth/error.h"
#include "auth/login_wire.h"
#include "auth/token_form.h"
#include "platform/exit_code.h"
#include "platform/trim.h"

namespace vantrel::auth {

namespace {

constexpr std::string_view kTokenPath = "/rest/auth/token";
constexpr std::string_view kMFAPath = "/rest/auth/mfa";
constexpr std::string_view kLogoutPath = "/rest/auth/logout";
constexpr std::string_view kPATPath = "/rest/user/personal-access-tokens";

Result<api::Client> clientFor(const std::optional<platform::HttpClient>& http, const std::string& origin,
                              const std::string& token) {
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token, .http = http});
  if (!client) return compatibilityError();
  return client;
}

// The JSON time form: RFC 3339 in UTC with up to nine fraction digits, trailing zeros dropped.
std::string jsonTime(TimePoint t) {
  // The cast to nanoseconds fixes the fraction at nine digits: "12:00:05.120000000" is cut to
  // "12:00:05.12", and "12:00:10.000000000" loses its point as well and ends as "12:00:10".
  // Stripping zeros is tied to finding a point, since without one it would eat into the seconds.
  std::string text = date::format("%FT%T", std::chrono::time_point_cast<std::chrono::nanoseconds>(t));
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + "Z";
}

// One path segment: unreserved bytes as they are, every other byte percent-escaped.
std::string escapeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : segment) {
    // Plain char may be signed, and a byte above 0x7F would then give a negative index into kHex.
    // As unsigned, 0xC3 gives digits 12 and 3, written "%C3"; a slash becomes "%2F" and so cannot
    // start a new path segment.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out += {'%', kHex[b >> 4], kHex[b & 0x0F]};
    }
  }
  return out;
}

// The `status` of an answer, which must read "ok" once trimmed.
Status expectStatusOK(const api::Output& out) {
  wire::StatusAnswer answer;
  // A missing status still reads successfully, as an empty string, and is then refused by the
  // comparison with "ok".
  if (!wire::readAnswer(out, wire::kStatusAnswerFields, answer)) return compatibilityError();
  if (platform::trimSpace(answer.Status) != "ok") return compatibilityError();
  return nullptr;
}

const api::Error* apiError(const ErrorPtr& failure) { return findInChain<api::Error>(failure); }

// A sign-in or a code check changes nothing that would need clean-up, so a POST whose answer never
// came is a network failure (a time-out when the command's deadline ended it), not an unknown
// outcome. Null for any other failure.
ErrorPtr lostAnswer(const Context& ctx, const ErrorPtr& failure) {
  const api::Error* e = apiError(failure);
  // Null tells the caller to go on with its usual mapping, so this must be tried before that
  // mapping and not after it.
  if (e == nullptr || !(e->unknownOutcome || e->type == "unknown_outcome")) return nullptr;
  return api::timedOut(ctx.err()) ? api::markTimedOut(networkError()) : networkError();
}

}  // namespace

Status HTTPBootstrapBackend::post(const Context& ctx, const std::string& origin, const std::string& session,
                                  std::string_view path, const json::Value& body, api::Output* out) const {
  auto client = clientFor(http_, origin, session);
  if (!client) return client.error();
  return client->doLimited(ctx, "POST", path, &body, out, {}, 0, 1, api::kDefaultBodyLimit);
}

Result<Authentication> HTTPBootstrapBackend::Authenticate(const Context& ctx, const std::string& origin,
                                                          const std::string& username, const std::string& password) {
  json::Value body = json::Value::object();
  body["username"] = username;
  body["password"] = password;
  api::Output out;
  // A Status is null on success, so the branch is entered only when the request failed.
  if (Status failed = post(ctx, origin, "", kTokenPath, body, &out)) {
    if (ErrorPtr lost = lostAnswer(ctx, failed)) return lost;
    return mapBootstrapAPIError(failed);
  }
  wire::SessionAnswer answer;
  if (!wire::readAnswer(out, wire::kSessionAnswerFields, answer)) return compatibilityError();
  Authentication auth;
  // An answer without the flag reads as false, meaning no code is needed. A missing token also
  // gets past readAnswer, and it is the empty check below that stops it.
  auth.MFARequired = answer.MFAEnabled;
  auth.SessionToken = std::string(platform::trimSpace(answer.Token));
  if (auth.SessionToken.empty()) return compatibilityError();
  return auth;
}

Status HTTPBootstrapBackend::VerifyMFA(const Context& ctx, const std::string& origin, const std::string& session,
                                       const std::string& code) {
  json::Value body = json::Value::object();
  body["code"] = code;
  api::Output out;
  if (Status failed = post(ctx, origin, session, kMFAPath, body, &out)) {
    if (ErrorPtr lost = lostAnswer(ctx, failed)) return lost;
    return mapMFAError(failed);
  }
  return expectStatusOK(out);
}

Result<std::string> HTTPBootstrapBackend::CreatePAT(const Context& ctx, const std::string& origin,
                                                    const std::string& session, const std::string& name,
                                                    const std::vector<std::string>& scopes, TimePoint expiresAt) {
  json::Value body = json::Value::object();
  body["name"] = name;
  body["scopes"] = scopes;
  body["expiresAt"] = jsonTime(expiresAt);
  api::Output out;
  // lostAnswer is left out on purpose here: a POST whose answer was lost may have created a token,
  // so the unknown outcome must reach the caller.
  if (Status failed = post(ctx, origin, session, kPATPath, body, &out)) return mapBootstrapAPIError(failed);
  wire::TokenAnswer answer;
  if (!wire::readAnswer(out, wire::kTokenAnswerFields, answer)) return compatibilityError();
  const std::string& token = answer.Token;
  const std::string& selector = answer.Selector;
  // Without a usable selector the token may exist but cannot be revoked.
  if (!validSelector(selector)) return cleanupUnknownOutcomeError();
  // The token carries a selector of its own, which must equal the one in the answer; otherwise
  // revoking by the reported selector could miss the token handed out.
  if (auto own = selectorFromPAT(token); own && *own == selector) return token;
  // RevokePAT returns null when it worked, so a non-null result means the new token may still
  // exist. After a successful revocation nothing is left behind, and the answer counts only as
  // incompatible. The revocation runs under the context from cleanupContext instead of the
  // request's own.
  if (RevokePAT(cleanupContext(ctx), origin, session, selector)) return cleanupUnknownOutcomeError();
  return compatibilityError();
}

Status HTTPBootstrapBackend::LogoutJWT(const Context& ctx, const std::string& origin, const std::string& session) {
  api::Output out;
  if (Status failed = post(ctx, origin, session, kLogoutPath, json::Value::object(), &out)) {
    return mapBootstrapAPIError(failed);
  }
  return expectStatusOK(out);
}

Status HTTPBootstrapBackend::RevokePAT(const Context& ctx, const std::string& origin, const std::string& session,
                                       const std::string& selector) {
  auto client = clientFor(http_, origin, session);
  if (!client) return client.error();
  const std::string path = std::string(kPATPath) + "/" + escapeSegment(selector);
  if (Status failed = client->doLimited(ctx, "DELETE", path, nullptr, nullptr, {}, 0, 1, api::kDefaultBodyLimit)) {
    return mapBootstrapAPIError(failed);
  }
  return nullptr;
}

Result<std::shared_ptr<BootstrapBackend>> NewHTTPBootstrapBackend(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<BootstrapBackend>(std::make_shared<HTTPBootstrapBackend>(std::move(http)));
}

ErrorPtr mapBootstrapAPIError(const ErrorPtr& failure) {
  const api::Error* e = apiError(failure);
  if (e == nullptr) return compatibilityError();
  // An error without an exit code becomes Internal, which no rule below tests for, so its type,
  // status and code decide.
  const int exit = e->exitCode().value_or(exitcode::Internal);
  const int status = e->httpStatus;
  // The order of the rules matters. An unknown outcome wins over any status, because a retry could
  // repeat a change already made. The two rules with a specific code come before the general ones:
  // after them, EMAIL_NOT_VERIFIED would be swallowed by the plain 403 test. A 429 with another
  // code falls through to the type and exit code rules.
  if (e->unknownOutcome || e->type == "unknown_outcome") return unknownOutcomeError();
  if (status == 403 && e->code == "EMAIL_NOT_VERIFIED") return emailNotVerifiedError();
  if (status == 429 && e->code == "TOO_MANY_TOTP_FAILURES") return totpLimitError(e->retryAfter);
  if (e->type == "authentication" || status == 401 || status == 403 || status == 423 ||
      exit == exitcode::Authentication) {
    return authenticationError();
  }
  if (e->type == "network" || exit == exitcode::Network) return api::keepTimeout(networkError(), failure);
  if (e->type == "retryable" || exit == exitcode::Retryable) return retryableError();
  return compatibilityError();
}

ErrorPtr mapMFAError(const ErrorPtr& failure) {
  ErrorPtr mapped = mapBootstrapAPIError(failure);
  const api::Error* e = apiError(failure);
  const auto* kind = findInChain<Error>(mapped);
  // Testing the mapped kind as well as the status keeps the more specific results: a 403 with
  // EMAIL_NOT_VERIFIED or an unknown outcome stays as mapped, and a 401 remains a plain
  // authentication failure.
  if (e != nullptr && e->httpStatus == 403 && kind != nullptr && kind->code() == "UNAUTHENTICATED") {
    return mfaCodeRejectedError();
  }
  return mapped;
}

std::string formatWait(std::chrono::nanoseconds delay) {
  // Rounding up twice keeps the stated wait from being too short. 500 ms gives "1 second"; 59.2 s
  // becomes 60, which is no longer below the limit and gives "1 minute"; 61 s gives (61 + 59) / 60
  // = 2, "2 minutes".
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
  auto plural = [](long long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
  if (seconds < 60) return plural(seconds, "second");
  return plural((seconds + 59) / 60, "minute");
}

ErrorPtr totpLimitError(std::chrono::nanoseconds delay) {
  // A zero or negative delay names no time to wait for, so the text says "later"; 90 s reads "in 2
  // minutes".
  const std::string wait = delay <= std::chrono::nanoseconds::zero() ? "later" : "in " + formatWait(delay);
  return std::make_shared<Error>("rate_limited", "TOO_MANY_TOTP_FAILURES",
                                 "too many wrong authenticator codes for this account; try again " + wait,
                                 exitcode::Retryable);
}

}  // namespace vantrel::auth
