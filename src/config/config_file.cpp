#include "config/config_file.h"

#include "config/error.h"
#include "config/origin.h"
#include "config/profile.h"
#include "platform/json.h"
#include "platform/strict_json.h"
#include "platform/trim.h"

namespace vantrel::config {

Result<FileDoc> decodeConfigFile(std::string_view bytes) {
  auto invalid = [] { return configError("config file is invalid"); };
  auto root = json::parseStrict(bytes);
  if (!root) return invalid();
  auto fields = json::recordFields(*root, {"schema_version", "active_profile", "profiles", "organizations"});
  if (!fields) return invalid();
  auto schema = json::readInt((*fields)[0]);
  auto active = json::readString((*fields)[1]);
  auto profiles = json::readStringMap((*fields)[2]);
  auto organizations = json::readStringMap((*fields)[3]);
  if (!schema || !active || !profiles || !organizations) return invalid();
  if (*schema != 1) return configError("config schema is unsupported");

  FileDoc doc;
  doc.schemaVersion = *schema;
  auto activeName = validateProfile(active->empty() ? kDefaultProfile : *active);
  if (!activeName) return invalid();
  doc.activeProfile = std::move(*activeName);
  for (auto& [key, origin] : *profiles) {
    auto name = validateProfile(key);
    // User information would be shown wherever the origin is; the API origin never carries any.
    if (!name || platform::isBlank(origin) || hasUserinfo(origin)) return invalid();
    // Two keys that trim to one name would leave it to chance which origin wins.
    if (!doc.profiles.emplace(std::move(*name), origin).second) return invalid();
  }
  for (auto& [key, id] : *organizations) {
    if (key != kDefaultProfile && doc.profiles.count(key) == 0) return invalid();
    if (!validOrganizationID(id)) return invalid();
  }
  doc.organizations = std::move(*organizations);
  return doc;
}

std::string encodeConfigFile(const FileDoc& doc) {
  json::Value root = json::Value::object();
  root["schema_version"] = 1;
  root["active_profile"] = doc.activeProfile.empty() ? std::string(kDefaultProfile) : doc.activeProfile;
  json::Value profiles = json::Value::object();
  for (const auto& [name, origin] : doc.profiles) profiles[name] = origin;
  root["profiles"] = std::move(profiles);
  if (!doc.organizations.empty()) {
    json::Value organizations = json::Value::object();
    for (const auto& [name, id] : doc.organizations) organizations[name] = id;
    root["organizations"] = std::move(organizations);
  }
  return json::encodeEscaped(root) + "\n";
}

}  // namespace vantrel::config
