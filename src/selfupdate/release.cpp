#include "selfupdate/release.h"

#include <algorithm>
#include <charconv>

#include "platform/json.h"
#include "platform/strict_json.h"
#include "platform/text.h"
#include "selfupdate/error.h"
#include "version/version.h"

namespace vantrel::selfupdate {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool releasePart(std::string_view part) {
  if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), isDigit)) {
    return false;
  }
  return part == "0" || part[0] != '0';
}

// The member whose key matches `key` without regard to case; the last of several, as a later
// key overrides an earlier one.
const json::Value* member(const json::Value& object, std::string_view key) {
  const json::Value* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (platform::equalFold(it.key(), key)) found = &it.value();
  }
  return found;
}

Status readText(const json::Value& object, std::string_view key, std::string& out) {
  auto text = json::readString(member(object, key));
  if (!text) return makeError(std::string(key) + ": " + text.error()->message());
  out = std::move(*text);
  return nullptr;
}

Result<selfupdate::Asset> decodeAsset(const json::Value& value) {
  selfupdate::Asset asset;
  if (value.is_null()) return asset;
  if (!value.is_object()) return makeError("a platform entry is not an object");
  for (auto [key, field] :
       {std::pair{"file", &asset.File}, std::pair{"url", &asset.URL}, std::pair{"sha256", &asset.SHA256}}) {
    if (auto err = readText(value, key, *field)) return err;
  }
  auto size = json::readInt(member(value, "size"));
  if (!size) return makeError("size: " + size.error()->message());
  asset.Size = *size;
  return asset;
}

}  // namespace

Result<Manifest> decodeManifest(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return doc.error();
  Manifest m;
  if (doc->is_null()) return m;
  if (!doc->is_object()) return makeError("the manifest is not an object");
  for (auto [key, field] :
       {std::pair{"version", &m.Version}, std::pair{"commit", &m.Commit}, std::pair{"date", &m.Date}}) {
    if (auto err = readText(*doc, key, *field)) return err;
  }
  const json::Value* platforms = member(*doc, "platforms");
  if (platforms == nullptr || platforms->is_null()) return m;
  if (!platforms->is_object()) return makeError("platforms: not an object");
  for (auto it = platforms->begin(); it != platforms->end(); ++it) {
    auto asset = decodeAsset(it.value());
    if (!asset) return makeError("platforms." + it.key() + ": " + asset.error()->message());
    m.Platforms[it.key()] = std::move(*asset);
  }
  return m;
}

Result<selfupdate::Asset> Manifest::Asset(std::string_view platformKey) const {
  const auto it = Platforms.find(std::string(platformKey));
  if (it == Platforms.end()) {
    return updateError(Kind::NoBuild, "release " + Version + " has no build for " + platformText(platformKey));
  }
  const selfupdate::Asset& a = it->second;
  if (a.File != archiveName(Version, platformKey) || a.Size < 1 || a.Size > kMaxArchiveSize || !isDigest(a.SHA256)) {
    return updateError(Kind::InvalidRelease,
                       "release " + Version + " has an invalid entry for " + std::string(platformKey));
  }
  return a;
}

bool IsRelease(std::string_view version) {
  for (int part = 0; part < 3; ++part) {
    const auto dot = version.find('.');
    const bool last = part == 2;
    if (last != (dot == std::string_view::npos)) return false;
    if (!releasePart(version.substr(0, dot))) return false;
    if (!last) version.remove_prefix(dot + 1);
  }
  return true;
}

bool isDigest(std::string_view digest) {
  return digest.size() == 64 &&
         std::all_of(digest.begin(), digest.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

int Compare(std::string_view a, std::string_view b) {
  for (int part = 0; part < 3; ++part) {
    auto next = [](std::string_view& v) {
      const auto dot = v.find('.');
      std::uint64_t n = 0;
      std::from_chars(v.data(), v.data() + std::min(dot, v.size()), n);
      v.remove_prefix(dot == std::string_view::npos ? v.size() : dot + 1);
      return n;
    };
    const std::uint64_t x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string PlatformKey() { return std::string(version::targetOS()) + "_" + version::targetArch(); }

std::string platformText(std::string_view key) {
  std::string text(key);
  if (const auto sep = text.find('_'); sep != std::string::npos) text[sep] = '/';
  return text;
}

std::string archiveName(std::string_view version, std::string_view key) {
  const bool windows = key.starts_with("windows_");
  return "vantrel_" + std::string(version) + "_" + std::string(key) + (windows ? ".zip" : ".tar.gz");
}

std::string_view executableInArchive(std::string_view file) {
  return file.ends_with(".zip") ? "vantrel.exe" : "vantrel";
}

}  // namespace vantrel::selfupdate
