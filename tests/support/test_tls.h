#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// made with the openssl command for HTTPS tests.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

struct TestTls {
  std::string caFile;    // the authority's certificate (PEM)
  std::string certFile;  // the server's certificate (PEM)
  std::string keyFile;   // the server's key (PEM)
};

// Writes the files into `dir`; nullopt when the openssl command is missing or fails. The server
// certificate also names the host names `alsoFor` (a real service's host reached through a
// local tunnel).
std::optional<TestTls> makeTestTls(const std::filesystem::path& dir, const std::vector<std::string>& alsoFor = {});

}  // namespace vantrel::testing
