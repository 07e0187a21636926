/*
 * Fills a row's path, builds an API client for the endpoint and sends one request, then reduces
 * the outcome to an Exchange that both forms of perform read. A refused id ends the call before a
 * client exists. Failures pass through the row's error table when it has one, else they come back
 * as the client made them.
 */
#include "commands/core/operation.h"

namespace vantrel::commands::core {

namespace {

// The row's path with its slot filled, or nothing when the row's rule refuses the id.
std::optional<std::string> pathOf(const Operation& op, const Call& call) {
  const auto open = op.path.find('{');
  if (open == std::string_view::npos) return std::string(op.path);
  if (op.checkId != nullptr && !op.checkId(call.id)) return std::nullopt;
  const auto close = op.path.find('}', open);
  // "/items/{id}/log" with the id "7" becomes "/items/7/log". The id goes in as it is, with no
  // escaping, so checkId is the only rule on it here.
  std::string path(op.path.substr(0, open));
  path += call.id;
  if (close != std::string_view::npos) path += op.path.substr(close + 1);
  return path;
}

}  // namespace

ErrorPtr refusal(const Operation& op) {
  if (op.errors != nullptr) return incompatible(*op.errors);
  return api::makeClientError("compatibility", "INVALID_JSON", "response JSON could not be decoded", nullptr);
}

Exchange exchange(const Context& ctx, const Endpoint& at, const Operation& op, const Call& call) {
  auto path = pathOf(op, call);
  if (!path) return {.failed = refusal(op)};
  auto client = api::newClient(api::ClientOptions{
      .baseUrl = at.origin, .token = at.token, .http = at.http, .secrets = {call.secrets.begin(), call.secrets.end()}});
  if (!client) return {.failed = op.errors != nullptr ? incompatible(*op.errors) : client.error()};
  api::HeaderMap headers;
  if (!call.idempotencyKey.empty()) headers["Idempotency-Key"] = {std::string(call.idempotencyKey)};

  Exchange got;
  api::Output* into = op.answer == Answer::Unread ? nullptr : &got.answer;
  if (Status failed =
          client->doLimited(ctx, op.method, *path, call.body, into, headers, op.accepted, op.attempts, op.limit)) {
    if (op.errors == nullptr) return {.failed = failed};
    got.failed = sanitize(*op.errors, failed);
    // A null from sanitize means the table took the failure as an answer without value; the
    // decoding perform then returns T{} and does not call the decoder.
    got.empty = got.failed == nullptr;
    return got;
  }
  if (op.answer == Answer::Required && !got.answer) got.failed = refusal(op);
  return got;
}

Status perform(const Context& ctx, const Endpoint& at, const Operation& op, const Call& call) {
  return exchange(ctx, at, op, call).failed;
}

}  // namespace vantrel::commands::core
