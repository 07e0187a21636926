/*
 * Runs three openssl commands through the shell to make an authority, a server key with its
 * signing request, and a server certificate signed by that authority, then returns the paths of
 * the three files a test needs.
 */
#include "support/test_tls.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace vantrel::testing {

std::optional<TestTls> makeTestTls(const std::filesystem::path& dir, const std::vector<std::string>& alsoFor) {
  const std::string d = dir.string();
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const auto& host : alsoFor) names += ",DNS:" + host;
  writeFile(dir / "server.ext",
            "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string commands[] = {
      "openssl req -x509" + key + " -keyout '" + d + "/ca.key' -out '" + d +
          "/ca.pem' -days 2 -subj '/CN=vantrel test authority'"
          " -addext 'basicConstraints=critical,CA:TRUE'"
          " -addext 'keyUsage=critical,keyCertSign,cRLSign'" +
          quiet,
      "openssl req" + key + " -keyout '" + d + "/server.key' -out '" + d + "/server.csr' -subj '/CN=127.0.0.1'" + quiet,
      "openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
          "/ca.key' -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d + "/server.ext'" + quiet,
  };
  // The order matters: the last command reads ca.pem, ca.key and server.csr from the first two.
  // The first failure ends the run, and files already written stay in `dir`.
  for (const auto& command : commands) {
    if (std::system(command.c_str()) != 0) return std::nullopt;
  }
  return TestTls{d + "/ca.pem", d + "/server.pem", d + "/server.key"};
}

}  // namespace vantrel::testing
