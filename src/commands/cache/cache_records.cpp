/*
 * Checks service codes, decodes runner usage lists and builds request bodies, using the field
 * tables of the header for the JSON keys.
 */
#include "commands/cache/cache_records.h"

#include <algorithm>

namespace vantrel::commands::cache {

bool validCacheCode(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

std::optional<std::vector<CacheUsage>> decodeCacheUsages(json::JsonRef value) {
  return json::decodedList(value, kCacheUsageFields);
}

json::Value cacheConnectionBody(const CacheConnection& connection) {
  return json::toValue(connection, kCacheConnectionFields);
}

json::Value cacheRequestBody(const CacheRequest& request) {
  json::Value body = json::Value::object();
  body["name"] = request.Name;
  json::Value connection = cacheConnectionBody(request.Connection);
  // Moves each connection key up beside the name, so the service gets one flat object; a
  // connection field with the key "name" would overwrite the cache's name.
  for (auto& [key, value] : connection.items()) body[key] = std::move(value);
  return body;
}

}  // namespace vantrel::commands::cache
