/*
 * Checks the service's answer to a runner change and gathers the secrets a request body carries.
 * decodeRunnerMutation first looks for the required keys in the raw object, then reads it through
 * the field table, then applies the rules the table does not hold. Any failed step gives nothing,
 * so a caller never gets a half-filled result.
 */
#include "commands/runner/runner_mutation_records.h"

#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

namespace {

// The four members a change's answer is read for; others are ignored.
struct WireMutation {
  std::optional<std::string> RunnerID, Name, State, Warning;
};
constexpr auto kWireMutationFields =
    json::fields<WireMutation>(json::field("runnerId", &WireMutation::RunnerID, json::Key::AnyCase, json::Read::OrZero),
                               json::field("name", &WireMutation::Name, json::Key::AnyCase, json::Read::OrZero),
                               json::field("state", &WireMutation::State, json::Key::AnyCase, json::Read::OrZero),
                               json::field("warning", &WireMutation::Warning, json::Key::AnyCase, json::Read::OrZero));

}  // namespace

std::string toString(const GitHubCreateSettings& s) {
  return "GitHubCreateSettings{owner:" + s.Owner + ", repository:" + s.Repository + ", runnerGroup:" + s.RunnerGroup +
         ", token:***}";
}

std::string toString(const GitHubUpdateSettings&) { return "GitHubUpdateSettings{token:***}"; }

std::vector<std::string> secretsOf(const RunnerCreateRequest& r) {
  // Tokens that were not given go in as empty strings, so the list has three entries, or four with
  // GitHub settings.
  std::vector<std::string> out = {r.RunnerToken, r.HetznerAuthToken, r.ProviderAuthToken};
  if (r.GitHub) out.push_back(r.GitHub->Token);
  return out;
}

std::vector<std::string> secretsOf(const RunnerUpdateRequest& r) {
  std::vector<std::string> out;
  // Pointers, so the optionals are not copied; unlike in a creation, an unset token adds no entry.
  for (const auto* s : {&r.RunnerToken, &r.HetznerAuthToken, &r.ProviderAuthToken}) {
    if (*s) out.push_back(**s);
  }
  if (r.GitHub) out.push_back(r.GitHub->Token);
  return out;
}

std::optional<RunnerMutationResult> decodeRunnerMutation(json::JsonRef answer,
                                                         std::span<const std::string_view> required) {
  if (!answer.isObject()) return std::nullopt;
  for (std::string_view key : required) {
    // Looks for the exact spelling, although the table matches any case: an answer with only
    // "RunnerID" fails here when "runnerId" is required.
    if (!answer.find(key).present()) return std::nullopt;
  }
  auto wire = json::decoded(answer, kWireMutationFields);
  if (!wire || !wire->RunnerID || !validRunnerID(*wire->RunnerID)) return std::nullopt;
  // A state that is sent must say something: "state": "" refuses the answer, while leaving the key
  // out gives an empty State.
  if (answer.find("state").present() && (!wire->State || wire->State->empty())) return std::nullopt;
  return RunnerMutationResult{.RunnerID = std::move(*wire->RunnerID),
                              .Name = wire->Name.value_or(""),
                              .State = wire->State.value_or(""),
                              .Warning = std::move(wire->Warning)};
}

}  // namespace vantrel::commands::runner
