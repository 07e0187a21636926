#pragma once
// A private temporary directory removed with everything in it when the test ends.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/error.h"

namespace vantrel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The permission bits of a path (not following a link); a failed look-up fails the test.
unsigned modeOf(const std::filesystem::path& path);
// An error's message, or "<no error>".
std::string messageOf(const std::shared_ptr<const Error>& err);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace vantrel::testing
