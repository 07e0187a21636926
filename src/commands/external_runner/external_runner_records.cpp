/*
 * Turns JSON answers of the service into typed records: a field table reads the single fields,
 * then, for install links and delete answers, the code here applies the rules that need several
 * fields or the caller's id. A broken rule gives nullopt, never a half-filled record.
 */
#include "commands/external_runner/external_runner_records.h"

namespace vantrel::commands::external_runner {

namespace {

struct DeleteAnswer {
  std::string RunnerID;
  std::string UninstallCommand;
};

inline constexpr auto kDeleteAnswerFields = json::fields<DeleteAnswer>(
    json::field("runnerId", &DeleteAnswer::RunnerID, Key::AnyCase, Read::Required),
    json::field("uninstallCommand", &DeleteAnswer::UninstallCommand, Key::AnyCase, Read::Required).check(notEmpty));

}  // namespace

std::optional<SafeExternalRunner> decodeExternalRunner(json::JsonRef v) {
  return json::decoded(v, kSafeExternalRunnerFields);
}

std::optional<ExternalInstallLink> decodeInstallLink(json::JsonRef v) {
  auto link = json::decoded(v, kExternalInstallLinkFields);
  if (!link || !link->URL.starts_with("https://") || link->Command.find(link->URL) == std::string::npos ||
      !validTime(link->ExpiresAt) || link->UninstallCommand.empty())
    return std::nullopt;
  return link;
}

std::optional<std::string> decodeDeleteAnswer(json::JsonRef v, std::string_view id) {
  auto answer = json::decoded(v, kDeleteAnswerFields);
  // The answer must name the runner that was asked for; otherwise its uninstall command could
  // belong to another server.
  if (!answer || answer->RunnerID != id) return std::nullopt;
  return std::move(answer->UninstallCommand);
}

}  // namespace vantrel::commands::external_runner
