/*
 * Collects one verdict per check in an array indexed by Check, then prints them all with an
 * overall status. runDoctorCommand first gives each check the verdict it keeps if its step is not
 * reached, then resolves the profile, because the health and credential checks both need its
 * origin. A failed health check does not stop the credential check. The report is written before a
 * failure becomes the exit code.
 */
#include "commands/doctor/doctor.h"

#include <array>
#include <filesystem>

#include "auth/verifier.h"
#include "commands/core/flags.h"
#include "commands/core/render.h"
#include "commands/core/session.h"
#include "commands/doctor/public_health.h"
#include "commands/skill/skill_inspect.h"
#include "commands/skill/skill_target.h"
#include "platform/files.h"
#include "platform/trim.h"

namespace vantrel::commands::doctor {

namespace {

constexpr const char* kPass = "pass";
constexpr const char* kWarn = "warn";
constexpr const char* kFail = "fail";

// The checks in name order, which is also the order they are written in.
enum Check : std::size_t {
  // These values index both kCheckNames and Verdicts, so a new check needs its enumerator and its
  // name at the same position, before kCheckCount.
  kAuthenticatedUser,
  kConfig,
  kCredential,
  kCredentialExpiry,
  kCredentialScopes,
  kKeyring,
  kPlatform,
  kPublicHealth,
  kSkill,
  kVersion,
  kCheckCount
};

// A name missing from this list would still compile and leave a null pointer in the last slot.
constexpr std::array<const char*, kCheckCount> kCheckNames = {
    "authenticated_user", "config", "credential", "credential_expiry", "credential_scopes", "keyring", "platform",
    "public_health",      "skill",  "version"};

using Verdicts = std::array<std::string, kCheckCount>;

// What the stored credential tells, from the store's selection to the verified identity.
void checkCredential(cli::Command& cmd, const core::Invocation& inv, const std::string& origin,
                     const std::string& profile, Verdicts& v) {
  auto selected = core::selectCredentialStore(cmd, "doctor", inv);
  auto loader = selected ? std::dynamic_pointer_cast<auth::CredentialLoader>(selected->store) : nullptr;
  if (!loader) {
    v[kKeyring] = kFail;
    return;
  }
  // Without an origin there is no key to look up, so the keyring verdict stays at the caller's
  // warn.
  if (origin.empty()) return;
  auto token = loader->get(auth::credentialKey(origin, profile));
  if (!token) {
    // A missing entry still shows that the store answered, so the keyring passes while the
    // credential stays at warn.
    v[kKeyring] = auth::isNotExist(token.error()) ? kPass : kFail;
    return;
  }
  v[kKeyring] = kPass;
  if (platform::isBlank(*token)) return;
  v[kCredential] = kPass;
  if (!inv.Verifier) return;
  auto identity = inv.Verifier->Verify(cmd.context, origin, *token);
  if (!identity) {
    // The scope and expiry verdicts stay at warn here, since only a verified identity carries
    // them.
    v[kAuthenticatedUser] = kFail;
    return;
  }
  v[kAuthenticatedUser] = kPass;
  if (!identity->Credential.Scopes.empty()) v[kCredentialScopes] = kPass;
  const auto now = inv.Now ? inv.Now() : std::chrono::system_clock::now();
  // The comparison is strict: a credential expiring exactly now fails.
  v[kCredentialExpiry] = identity->Credential.ExpiresAt > platform::UtcTime::from(now) ? kPass : kFail;
}

std::string overall(const Verdicts& v) {
  bool warned = false;
  for (const auto& s : v) {
    // One fail decides the result at once, whatever came before: pass, warn, fail gives fail.
    if (s == kFail) return kFail;
    warned = warned || s == kWarn;
  }
  return warned ? kWarn : kPass;
}

}  // namespace

std::string doctorSkillStatus() {
  auto home = platform::userHomeDir();
  if (!home) return kWarn;
  auto config = platform::userConfigDir();
  for (const auto& target : skill::kOfficialTargets) {
    // A missing config directory rules out only the targets below it; those below the home
    // directory are still tried.
    if (target.underConfigDir && !config) continue;
    const auto dir = skill::officialSkillDir(target, target.underConfigDir ? *config : *home);
    // A candidate that cannot be inspected (a directory, a link, ...) only moves on to the next.
    auto seen = skill::inspectSkill((std::filesystem::path(dir) / skill::kSkillFileName).string());
    if (seen && seen->exists && seen->owned && !seen->modified) return kPass;
  }
  return kWarn;
}

Status runDoctorCommand(cli::Command& cmd, const core::Invocation& inv) {
  Verdicts v;
  v[kAuthenticatedUser] = kWarn;
  // Config and public health start at fail, so a run that finds no profile ends as failed even if
  // nothing else went wrong.
  v[kConfig] = kFail;
  v[kCredential] = kWarn;
  v[kCredentialExpiry] = kWarn;
  v[kCredentialScopes] = kWarn;
  v[kKeyring] = kWarn;
  v[kPlatform] = kPass;
  v[kPublicHealth] = kFail;
  v[kSkill] = doctorSkillStatus();
  v[kVersion] = kPass;

  std::string profile(platform::trimSpace(core::flagString(cmd, "profile")));
  std::string origin;
  if (inv.Config) {
    if (auto found = core::lookupProfile(*inv.Config, "doctor", profile)) {
      v[kConfig] = kPass;
      // The resolved name replaces the flag's text, because the credential key is built from it.
      profile = found->Name;
      origin = found->Origin;
    }
  }
  if (!origin.empty()) {
    auto checker = inv.PublicHealthChecker ? inv.PublicHealthChecker : NewHTTPPublicHealthChecker();
    // Check returns a null Status on success, hence the negation.
    if (!checker->Check(cmd.context, origin)) v[kPublicHealth] = kPass;
  }
  checkCredential(cmd, inv, origin, profile, v);

  json::Value checks = json::Value::array();
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    json::Value check = json::Value::object();
    check["name"] = kCheckNames[i];
    check["status"] = v[i];
    checks.push_back(std::move(check));
  }
  const std::string status = overall(v);
  output::SuccessEnvelope envelope;
  envelope.ok = status != kFail;
  envelope.command = "doctor";
  envelope.data = json::sortedObject({{"checks", std::move(checks)}, {"status", status}});
  envelope.meta = core::successMeta();
  if (Status err = core::writeEnvelope(cmd.out(), std::move(envelope))) return err;
  // The envelope is already out, so this error only has to carry the exit code. A write error
  // above takes precedence.
  if (status == kFail) return core::writtenErr("doctor", exitcode::DoctorFailed);
  return nullptr;
}

void configureDoctor(cli::Command& leaf, const core::Invocation& inv) {
  leaf.localFlags().addString("profile", "", "configuration profile");
  // The Invocation is captured by value, so the handler does not depend on the caller's reference
  // staying alive.
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runDoctorCommand(cmd, inv); };
}

}  // namespace vantrel::commands::doctor
