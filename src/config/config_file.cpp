#include "config/config_file.h"

#include "config/error.h"
#include "config/origin.h"
#include "config/profile.h"
#include "platform/json_fields.h"
#include "platform/trim.h"

namespace vantrel::config {

namespace {

// The members in the order they are written; keys match in any letter case.
constexpr auto kFileDocFields = json::fields<FileDoc>(
    json::field("schema_version", &FileDoc::schemaVersion, json::Key::AnyCase, json::Read::OrZero),
    json::field("active_profile", &FileDoc::activeProfile, json::Key::AnyCase, json::Read::OrZero),
    json::field("profiles", &FileDoc::profiles, json::Key::AnyCase, json::Read::OrZero),
    json::field("organizations", &FileDoc::organizations, json::Key::AnyCase, json::Read::OrZero,
                json::Out::OmitEmpty));

}  // namespace

Result<FileDoc> decodeConfigFile(std::string_view bytes) {
  auto invalid = [] { return configError("config file is invalid"); };
  auto parsed = json::parseExactText(bytes);
  if (!parsed) return invalid();
  // A missing schema reads as 0 and a missing active profile as empty, as does a null file.
  FileDoc raw;
  raw.schemaVersion = 0;
  raw.activeProfile.clear();
  if (!parsed->root().isNull() && !json::decodeRecord(parsed->root(), kFileDocFields, raw, json::kFilePolicy)) {
    return invalid();
  }
  if (raw.schemaVersion != 1) return configError("config schema is unsupported");

  FileDoc doc;
  doc.schemaVersion = raw.schemaVersion;
  auto activeName = validateProfile(raw.activeProfile.empty() ? kDefaultProfile : raw.activeProfile);
  if (!activeName) return invalid();
  doc.activeProfile = std::move(*activeName);
  for (auto& [key, origin] : raw.profiles) {
    auto name = validateProfile(key);
    // User information would be shown wherever the origin is; the API origin never carries any.
    // A port above 65535 names no endpoint; config set-api refuses both.
    if (!name || platform::isBlank(origin) || hasUserinfo(origin) || hasPortAbove65535(origin)) return invalid();
    // Two keys that trim to one name would leave it to chance which origin wins.
    if (!doc.profiles.emplace(std::move(*name), origin).second) return invalid();
  }
  for (auto& [key, id] : raw.organizations) {
    if (key != kDefaultProfile && doc.profiles.count(key) == 0) return invalid();
    if (!validOrganizationID(id)) return invalid();
  }
  doc.organizations = std::move(raw.organizations);
  return doc;
}

std::string encodeConfigFile(const FileDoc& doc) {
  FileDoc written = doc;
  written.schemaVersion = 1;
  if (written.activeProfile.empty()) written.activeProfile = std::string(kDefaultProfile);
  return json::encodeRecord(written, kFileDocFields, json::Writer::Escape::Html) + "\n";
}

}  // namespace vantrel::config
