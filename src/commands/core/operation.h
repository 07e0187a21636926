#pragma once
// Service operations as data: a resource describes each call it makes as one `Operation` row, and
// `perform` runs a row, so an adapter method is one call.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/client.h"
#include "commands/core/service_error.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vantrel::commands::core {

// The statuses an operation accepts as success.
inline constexpr int kAny2xx = 0;
inline constexpr int kNoContent = 204;

// What a successful answer must hold.
enum class Answer {
  Required,  // a JSON body; an empty one is the table's incompatible error
  Optional,  // a JSON body or none; the decoder sees an absent value for none
  Unread,    // nothing is decoded
};

// One call of a resource. Without an error table every failure is what the API client made: its
// refusal of the origin, the call's error, and for an id or an answer the row refuses, the
// client's INVALID_JSON compatibility error.
struct Operation {
  std::string_view method = "GET";
  std::string_view path{};                      // may hold one "{...}" slot, filled by the call's id
  bool (*checkId)(std::string_view) = nullptr;  // the slot's rule: a refused id is never sent
  int attempts = 1;                             // only GET makes more than one exchange
  std::size_t limit = api::kDefaultBodyLimit;   // of a success body
  int accepted = kAny2xx;
  Answer answer = Answer::Required;
  const ErrorTable* errors = nullptr;
};

// Where a call goes: the API origin, the token (empty sends none) and the adapter's HTTP client.
struct Endpoint {
  const std::string& origin;
  const std::string& token;
  const std::optional<platform::HttpClient>& http;
};

// What one call adds to its row.
struct Call {
  std::string_view id{};              // the value of the path's slot
  const json::Value* body = nullptr;  // sent as JSON when given (Content-Type only then)
  std::string_view idempotencyKey{};  // the Idempotency-Key header, sent only when not empty
  // Secrets the body carries: the call's redactor replaces them in every service text.
  std::span<const std::string> secrets{};
};

// The exchange of one call before decoding: the failure as the row's table reports it, or the
// answer (`empty` when the table read a failure as an answer without value).
struct Exchange {
  Status failed{};
  api::Output answer{};
  bool empty = false;
};
Exchange exchange(const Context& ctx, const Endpoint& at, const Operation& op, const Call& call);

// The row's own refusal of an id or an answer: its table's incompatible error.
ErrorPtr refusal(const Operation& op);

namespace detail {
template <class T>
std::optional<T> decoded(std::optional<T> v) {
  return v;
}
template <class T>
std::optional<T> decoded(Result<T> r) {
  if (!r) return std::nullopt;
  return std::move(*r);
}
}  // namespace detail

// Runs `op` and decodes its answer with `decode` (JsonRef -> std::optional<T> or Result<T>); a
// refused answer is the row's incompatible error, whatever the decoder said.
template <class Decode>
auto perform(const Context& ctx, const Endpoint& at, const Operation& op, const Call& call, Decode&& decode)
    -> Result<typename decltype(detail::decoded(decode(json::JsonRef())))::value_type> {
  using T = typename decltype(detail::decoded(decode(json::JsonRef())))::value_type;
  Exchange got = exchange(ctx, at, op, call);
  if (got.failed) return got.failed;
  if (got.empty) return T{};
  std::optional<T> value = detail::decoded(decode(got.answer ? got.answer->root() : json::JsonRef()));
  if (!value) return refusal(op);
  return std::move(*value);
}

// Runs `op` without decoding an answer.
Status perform(const Context& ctx, const Endpoint& at, const Operation& op, const Call& call = {});

}  // namespace vantrel::commands::core
