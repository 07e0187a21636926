#pragma once
// The answers of the login calls, read the way the JSON reader does: keys in any letter case,
// unknown keys ignored, a missing key or a null read as the empty value, and no body or a null
// body as an empty answer. Only a value of the wrong JSON type makes an answer unreadable.
#include <string>

#include "api/client.h"
#include "platform/json_fields.h"

namespace vantrel::auth::wire {

struct SessionAnswer {  // POST /rest/auth/token
  std::string Token;
  bool MFAEnabled = false;
};
struct StatusAnswer {  // POST /rest/auth/mfa, /rest/auth/logout
  std::string Status;
};
struct TokenAnswer {  // POST /rest/user/personal-access-tokens
  std::string Token;
  std::string Selector;
};

inline constexpr auto kSessionAnswerFields = json::fields<SessionAnswer>(
    json::field("token", &SessionAnswer::Token, json::Key::AnyCase, json::Read::OrZero),
    json::field("mfaEnabled", &SessionAnswer::MFAEnabled, json::Key::AnyCase, json::Read::OrZero));
inline constexpr auto kStatusAnswerFields =
    json::fields<StatusAnswer>(json::field("status", &StatusAnswer::Status, json::Key::AnyCase, json::Read::OrZero));
inline constexpr auto kTokenAnswerFields =
    json::fields<TokenAnswer>(json::field("token", &TokenAnswer::Token, json::Key::AnyCase, json::Read::OrZero),
                              json::field("selector", &TokenAnswer::Selector, json::Key::AnyCase, json::Read::OrZero));

template <class R, class Table>
bool readAnswer(const api::Output& out, const Table& table, R& answer) {
  if (!out || out->root().isNull()) return true;
  return json::decodeRecord(out->root(), table, answer);
}

}  // namespace vantrel::auth::wire
