/*
 * Decodes release manifests and holds the rules for versions, digests, platform keys and archive
 * names. Decoding is lenient: absent members become empty values, and the caller or
 * Manifest::Asset refuses them later. Manifest::Asset looks up one platform and checks its entry
 * against the name that archiveName derives from version and key. Compare relies on IsRelease
 * having accepted both of its versions.
 */
#include "selfupdate/release.h"

#include <algorithm>
#include <charconv>

#include "platform/json_fields.h"
#include "selfupdate/error.h"
#include "version/version.h"

namespace vantrel::selfupdate {

namespace {

// Compares characters directly, so the result does not depend on the locale and negative char
// values are harmless.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "0" and "10" pass; "", "01" and ten digits do not. Nine digits at most keep the numbers in
// Compare far from overflow.
bool releasePart(std::string_view part) {
  if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), isDigit)) {
    return false;
  }
  return part == "0" || part[0] != '0';
}

constexpr auto kAssetFields =
    json::fields<Asset>(json::field("file", &Asset::File, json::Key::AnyCase, json::Read::OrZero),
                        json::field("url", &Asset::URL, json::Key::AnyCase, json::Read::OrZero),
                        json::field("size", &Asset::Size, json::Key::AnyCase, json::Read::OrZero),
                        json::field("sha256", &Asset::SHA256, json::Key::AnyCase, json::Read::OrZero));

// The platforms object: one asset per platform key, a null entry an empty asset.
bool readPlatforms(json::JsonRef v, std::map<std::string, Asset>& out) {
  if (!v.isObject()) return false;
  bool ok = true;
  v.forEachMember([&](const json::JsonMember& m) {
    // A fresh asset for each member, so a repeated platform key replaces the earlier entry whole
    // instead of mixing fields. After a failure the remaining members are no longer decoded, and
    // the false result fails the manifest.
    Asset asset;
    ok = ok && (m.value.isNull() || json::decodeRecord(m.value, kAssetFields, asset));
    out[std::string(m.key)] = std::move(asset);
  });
  return ok;
}

// Keys in any letter case, unknown keys ignored, the last of repeated keys kept; a missing or
// null member reads as empty.
constexpr auto kManifestFields = json::fields<Manifest>(
    json::field("version", &Manifest::Version, json::Key::AnyCase, json::Read::OrZero),
    json::field("commit", &Manifest::Commit, json::Key::AnyCase, json::Read::OrZero),
    json::field("date", &Manifest::Date, json::Key::AnyCase, json::Read::OrZero),
    json::field("platforms", &Manifest::Platforms, json::Key::AnyCase, json::Read::OrZero).readAs(readPlatforms));

}  // namespace

Result<Manifest> decodeManifest(std::string_view body) {
  auto doc = json::parseExactText(body);
  if (!doc) return doc.error();
  Manifest m;
  // A document that is just null gives an empty manifest, not an error; the client then refuses it
  // for its empty version.
  if (doc->root().isNull()) return m;
  if (!json::decodeRecord(doc->root(), kManifestFields, m)) return makeError("the manifest does not decode");
  return m;
}

Result<selfupdate::Asset> Manifest::Asset(std::string_view platformKey) const {
  const auto it = Platforms.find(std::string(platformKey));
  if (it == Platforms.end()) {
    return updateError(Kind::NoBuild, "release " + Version + " has no build for " + platformText(platformKey));
  }
  const selfupdate::Asset& a = it->second;
  // For version 1.4.0 and key linux_amd64 the file must be exactly
  // "vantrel_1.4.0_linux_amd64.tar.gz". A null entry fails here too, as InvalidRelease and not
  // NoBuild, because its name is empty and its size 0.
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
      // Without a further dot, find gives npos and min falls back to the rest of the text. For
      // 1.10.0 against 1.9.9 the first parts tie, then 10 against 9 gives 1.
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
  // Only the first separator changes, so "linux_x86_64" reads "linux/x86_64".
  if (const auto sep = text.find('_'); sep != std::string::npos) text[sep] = '/';
  return text;
}

std::string archiveName(std::string_view version, std::string_view key) {
  const bool windows = key.starts_with("windows_");
  return "vantrel_" + std::string(version) + "_" + std::string(key) + (windows ? ".zip" : ".tar.gz");
}

// Must stay in step with archiveName and with Download, which picks the unpacker by the same
// ".zip" ending.
std::string_view executableInArchive(std::string_view file) {
  return file.ends_with(".zip") ? "vantrel.exe" : "vantrel";
}

}  // namespace vantrel::selfupdate
