#pragma once
// The contents of config.json and their strict decoding. Only the repository uses this.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::config {

// The largest configuration file that is read.
inline constexpr std::size_t kMaxConfigFileSize = 65536;

struct FileDoc {
  std::int64_t schemaVersion = 1;
  std::string activeProfile = "default";
  std::map<std::string, std::string> profiles;       // trimmed name -> origin as written
  std::map<std::string, std::string> organizations;  // profile name -> organization id
};

// The checked document, or the configuration error naming what is wrong ("config file is
// invalid", "config schema is unsupported").
Result<FileDoc> decodeConfigFile(std::string_view bytes);

// The file's bytes: compact, members in their fixed order, keys sorted, "<", ">" and "&"
// escaped, one line feed at the end; `organizations` left out when empty.
std::string encodeConfigFile(const FileDoc& doc);

}  // namespace vantrel::config
