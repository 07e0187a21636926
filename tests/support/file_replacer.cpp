/*
 * Races a reader on the calling thread against a writer thread that swaps whole files into place
 * until told to stop.
 */
#include "support/file_replacer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace vantrel::testing {

int failedReadsWhileReplaced(const std::filesystem::path& path, const std::vector<std::string>& versions,
                             const std::function<bool()>& read) {
  std::atomic<bool> stop{false};
  std::thread replacer([&] {
    // Shares the target's directory because rename cannot cross file systems.
    const std::filesystem::path temp = path.parent_path() / ".replacement";
    for (std::size_t i = 0; !stop; ++i) {
      // The index wraps around, so `versions` must not be empty.
      const std::string& text = versions[i % versions.size()];
      int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
      ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
    }
  });
  int failures = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  // The first read may come before the first rename, so what `path` held beforehand counts too.
  for (int reads = 0; reads < 20000 && std::chrono::steady_clock::now() < until; ++reads) {
    if (!read()) ++failures;
  }
  stop = true;
  replacer.join();
  return failures;
}

}  // namespace vantrel::testing
