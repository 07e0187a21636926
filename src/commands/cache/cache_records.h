#pragma once
// The S3 runner caches of an organization as the service returns them, the settings sent to it,
// and the managed runners that use a cache (or a Metrics connection).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/wire_values.h"

namespace vantrel::commands::cache {

using json::Key;
using json::Out;
using json::Read;

// A managed runner that uses a cache or a Metrics connection. Recreate false: a change leaves
// the runner on its previous settings.
struct CacheUsage {
  std::string RunnerID;
  std::string Name;
  std::string State;
  std::optional<bool> Recreate;
};

// A saved cache; the secret key is never read back.
struct SafeCache {
  std::string ID;
  std::string Name;
  std::string Type;
  std::string ServerAddress;
  bool Insecure = false;
  std::string BucketName;
  std::string BucketLocation;
  std::optional<std::string> PathPrefix;
  bool Shared = false;
  std::optional<bool> PathStyle;  // absent: automatic
  std::string AccessKeyID;
  std::string Created;
  std::vector<CacheUsage> UsedBy;
};

// The S3 connection settings sent to the service.
struct CacheConnection {
  std::string ServerAddress;  // host and optional port, no scheme
  bool Insecure = false;
  std::string BucketName;
  std::string BucketLocation;
  std::optional<std::string> PathPrefix;
  bool Shared = false;
  std::optional<bool> PathStyle;
  std::string AccessKeyID;
  std::optional<std::string> SecretKey;  // sent only when present
};

// The body of create and update: the name, then the connection, in one flat object.
struct CacheRequest {
  std::string Name;
  CacheConnection Connection;
};

struct CacheUpdateResult {
  SafeCache Cache;
  std::vector<CacheUsage> RecreatedRunners;
};

struct CacheTestResult {
  bool Success = false;  // false is still an answer: the command decides what it means
  std::string Code;
  std::optional<std::string> Step;
  std::string Message;
};

inline bool validCacheID(std::string_view text) { return platform::isCanonicalID(text); }
// 1 to 64 bytes of "A" to "Z" and "_".
bool validCacheCode(std::string_view text);

// --- field tables ----------------------------------------------------------------------------

inline constexpr auto kCacheUsageFields = json::fields<CacheUsage>(
    json::field("runnerId", &CacheUsage::RunnerID, Key::Exact, Read::Required).check(validCacheID),
    json::field("name", &CacheUsage::Name, Key::Exact, Read::Required),
    json::field("state", &CacheUsage::State, Key::Exact, Read::Required),
    json::field("recreate", &CacheUsage::Recreate, Key::AnyCase, Read::OrZero, Out::OmitAbsent));

inline constexpr auto kSafeCacheFields =
    json::fields<SafeCache>(json::field("id", &SafeCache::ID, Key::Exact, Read::Required).check(validCacheID),
                            json::field("name", &SafeCache::Name, Key::Exact, Read::Required),
                            json::field("type", &SafeCache::Type, Key::Exact, Read::Required),
                            json::field("serverAddress", &SafeCache::ServerAddress, Key::Exact, Read::Required),
                            json::field("insecure", &SafeCache::Insecure, Key::Exact, Read::Required),
                            json::field("bucketName", &SafeCache::BucketName, Key::Exact, Read::Required),
                            json::field("bucketLocation", &SafeCache::BucketLocation, Key::Exact, Read::Required),
                            json::field("pathPrefix", &SafeCache::PathPrefix, Key::Exact, Read::Nullable),
                            json::field("shared", &SafeCache::Shared, Key::Exact, Read::Required),
                            json::field("pathStyle", &SafeCache::PathStyle, Key::Exact, Read::Nullable),
                            json::field("accessKeyId", &SafeCache::AccessKeyID, Key::Exact, Read::Required),
                            json::field("created", &SafeCache::Created, Key::Exact, Read::Required),
                            json::record("usedBy", &SafeCache::UsedBy, kCacheUsageFields, Key::Exact, Read::Required));

inline constexpr auto kCacheConnectionFields = json::fields<CacheConnection>(
    json::field("serverAddress", &CacheConnection::ServerAddress), json::field("insecure", &CacheConnection::Insecure),
    json::field("bucketName", &CacheConnection::BucketName),
    json::field("bucketLocation", &CacheConnection::BucketLocation),
    json::field("pathPrefix", &CacheConnection::PathPrefix), json::field("shared", &CacheConnection::Shared),
    json::field("pathStyle", &CacheConnection::PathStyle), json::field("accessKeyId", &CacheConnection::AccessKeyID),
    json::field("secretKey", &CacheConnection::SecretKey, Out::OmitAbsent));

inline constexpr auto kCacheUpdateResultFields = json::fields<CacheUpdateResult>(
    json::record("cache", &CacheUpdateResult::Cache, kSafeCacheFields, Key::Exact, Read::Required),
    json::record("recreatedRunners", &CacheUpdateResult::RecreatedRunners, kCacheUsageFields, Key::Exact,
                 Read::Required));

inline constexpr auto kCacheTestResultFields = json::fields<CacheTestResult>(
    json::field("success", &CacheTestResult::Success, Key::Exact, Read::Required),
    json::field("code", &CacheTestResult::Code, Key::Exact, Read::Required).check(validCacheCode),
    json::field("step", &CacheTestResult::Step, Key::Exact, Read::Nullable),
    json::field("message", &CacheTestResult::Message, Key::Exact, Read::Required));

// A JSON array of runner usages, all valid; null and anything else fail.
std::optional<std::vector<CacheUsage>> decodeCacheUsages(json::JsonRef value);

// The bodies: the name first, then the connection's keys.
json::Value cacheRequestBody(const CacheRequest& request);
json::Value cacheConnectionBody(const CacheConnection& connection);

}  // namespace vantrel::commands::cache
