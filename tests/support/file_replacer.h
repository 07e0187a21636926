#pragma once
// A writer racing the readers of a test: replaces a file over and over through a temporary file
// beside it and one rename, the way the program saves its own files.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::testing {

// Calls `read` again and again (for up to 1.5 s, at most 20,000 times) while another thread keeps
// replacing `path` with each of `versions` in turn (mode 0600); gives the number of calls that
// answered false.
int failedReadsWhileReplaced(const std::filesystem::path& path, const std::vector<std::string>& versions,
                             const std::function<bool()>& read);

}  // namespace vantrel::testing
