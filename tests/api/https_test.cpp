// Over HTTPS the service's certificate is verified: by the system's store, or by the bundle
// that SSL_CERT_FILE names.
#include <gtest/gtest.h>

#include "api/client.h"
#include "client_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace vantrel::api::testing {
namespace {

using vantrel::testing::ScopedEnv;
using vantrel::testing::TempDir;
using vantrel::testing::TestTls;

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = vantrel::testing::makeTestTls(dir_.path());
    if (!tls_) GTEST_SKIP() << "the openssl command cannot make test certificates";
  }
  FakeService::Tls serverFiles() const { return {tls_->certFile, tls_->keyFile}; }

  TempDir dir_;
  std::optional<TestTls> tls_;
};

TEST_F(HttpsTest, AnUntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  ScopedEnv noBundle("SSL_CERT_FILE", std::nullopt);
  FakeService svc(serverFiles());  // no stub: a request that got through would fail the test
  auto client = clientFor(svc, {.token = "tok"});
  const json::Value body = json::Value::object();
  for (auto status :
       {client.getOnce(Context(), "/rest/user/me", nullptr), client.post(Context(), "/rest/runner", &body, nullptr)}) {
    auto err = apiError(status);
    ASSERT_NE(err, nullptr);
    // Not UNKNOWN_OUTCOME for the POST: the handshake failed before the request was written.
    EXPECT_EQ(err->code, "NETWORK");
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(HttpsTest, ATrustedCertificateIsAccepted) {
  ScopedEnv bundle("SSL_CERT_FILE", tls_->caFile);
  FakeService svc(serverFiles());
  svc.on("GET", "/rest/user/me").json(R"({"id":"7"})");
  svc.on("GET", "/rest/organizations").json("[]");
  auto client = clientFor(svc, {.token = "tok"});
  Output out;
  ASSERT_EQ(client.get(Context(), "/rest/user/me", &out), nullptr);
  EXPECT_EQ(out->root().find("id").text(), "7");
  EXPECT_EQ(svc.requests().at(0).header("Authorization"), "Bearer tok");

  // The certificate names localhost too; any other name would not match it.
  auto byName = clientFor(svc, {.baseUrl = "https://localhost:" + std::to_string(svc.port())});
  EXPECT_EQ(byName.get(Context(), "/rest/organizations", nullptr), nullptr);
}

}  // namespace
}  // namespace vantrel::api::testing
