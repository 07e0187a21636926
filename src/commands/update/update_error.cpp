/*
 * Turns failures of the release client and of the executable replacement into command errors.
 * selfUpdateError searches the error chain for a selfupdate error, and the kind found there
 * selects a table row that supplies the exit code, type, code and message suffix. A kind without a
 * row still gets a defined result from the fallback row, so a new kind needs a row only when it
 * should be reported differently.
 */
#include "commands/update/update_error.h"

#include "platform/exit_code.h"
#include "platform/json.h"
#include "selfupdate/error.h"

namespace vantrel::commands::update {

namespace {

using selfupdate::Kind;

// takesHint lets callers pass a hint without knowing the kind: rows that have it false drop the
// hint.
struct KindRow {
  Kind kind;
  int exit;
  const char* typ;
  const char* code;
  const char* suffix;  // appended to the message
  bool takesHint;
};

// clang-format off
constexpr KindRow kKinds[] = {
    {Kind::Network,       exitcode::Network,       "network",       "NETWORK",                  "", false},
    {Kind::NotFound,      exitcode::NotFound,      "not_found",     "RELEASE_NOT_FOUND",        "", false},
    {Kind::NoBuild,       exitcode::Compatibility, "compatibility", "PLATFORM_NOT_RELEASED",    "", false},
    {Kind::Rejected,      exitcode::Compatibility, "integrity",     "DOWNLOAD_REJECTED",        "", false},
    {Kind::NotWritable,   exitcode::Config,        "config",        "INSTALL_DIR_NOT_WRITABLE",
     "; self-update never uses sudo or elevation", true},
    {Kind::ReplaceFailed, exitcode::Config,        "config",        "UPDATE_FAILED",            "", true},
    {Kind::TargetChanged, exitcode::Config,        "config",        "UPDATE_FAILED",            "", false},
};
// clang-format on

// Kind 3 and any kind without a row of its own.
constexpr KindRow kOtherKind{
    Kind::InvalidRelease, exitcode::Compatibility, "compatibility", "INCOMPATIBLE_RESPONSE", "", false};

// The reference stays valid after the return because both the table and the fallback have static
// storage.
const KindRow& rowOf(Kind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row;
  }
  return kOtherKind;
}

}  // namespace

std::string manualInstallHint() {
  return std::string("download and verify the release manually as described at ") + kManualInstallPage;
}

core::CliErrorPtr selfUpdateError(const std::string& id, const ErrorPtr& err, const std::string& hint) {
  const auto* failure = findInChain<selfupdate::Error>(err);
  // Also covers a null err, which yields an internal error with an empty message.
  if (failure == nullptr) {
    return std::make_shared<core::CliError>(exitcode::Internal, id, "internal", "INTERNAL",
                                            err ? err->message() : std::string());
  }
  const KindRow& row = rowOf(failure->kind());
  // Stays absent, not an empty object, when the row takes no hint or the hint is empty.
  std::optional<json::Value> details;
  if (row.takesHint && !hint.empty()) details = json::sortedObject({{"hint", hint}});
  return std::make_shared<core::CliError>(row.exit, id, row.typ, row.code, failure->message() + row.suffix,
                                          std::move(details));
}

}  // namespace vantrel::commands::update
