#include "api/redact.h"

#include <gtest/gtest.h>

#include "api/token.h"
#include "api/url.h"

namespace vantrel::api {
namespace {

TEST(RedactorTest, SecretsAndPatterns) {
  const std::string pat =
      std::string(kTokenPrefix) + std::string(22, 'S') + "_" + std::string(21, 'x') + "-" + std::string(21, '9');
  ASSERT_EQ(pat.size(), 73u);
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"literal token", "bad token tok-123 here, tok-123", "bad token [redacted] here, [redacted]"},
      {"bearer", "header was bearer abc.def", "header was Bearer [redacted]"},
      {"authorization line", "authorization: Bearer xyz", "authorization:[redacted] [redacted]"},
      {"equals sign with blanks", "hetzner = value rest", "hetzner =[redacted] rest"},
      {"colon value holding an equals sign", "GitLab:a=b c", "GitLab:[redacted] c"},
      {"key word inside a word", "myhetzner=1", "myhetzner=1"},
      {"URL password", "see https://user:pw@host/x", "see https://user:[redacted]@host/x"},
      {"cookie", "Cookie=abc; next", "cookie=[redacted] next"},
      {"personal access token", "token " + pat + " leaked", "token [redacted] leaked"},
      {"prefix in any case", "VTRLPATabc", "[redacted]"},
      {"token glued to a word", "unknown command \"extra" + pat + "\"", "unknown command \"extra[redacted]\""},
      {"token glued to a short flag", "in -x" + pat, "in -x[redacted]"},
      {"GitLab runner token", "glrt-AbC.d_e-f!", "[redacted]!"},
      {"GitLab runner token inside a word", "tokenglrt-abc", "token[redacted]"},
      {"DigitalOcean tokens", "dop_v1_a doo_v1_b DOR_V1_c", "[redacted] [redacted] [redacted]"},
      {"DigitalOcean token inside a word", "x_dop_v1_a", "x_[redacted]"},
      {"bearer keeps the closing quote", "unknown command \"Bearer abc.def\" for \"vantrel\"",
       "unknown command \"Bearer [redacted]\" for \"vantrel\""},
      {"bearer with a quote inside", "'Bearer ab\"cd' x", "'Bearer [redacted]' x"},
      {"bearer without a token", "Bearer \"", "Bearer \""},
      {"literal secret inside a word", "xtok-123y", "x[redacted]y"},
      {"nothing secret", "runner 5 is busy", "runner 5 is busy"},
      {"empty", "", ""},
  };
  const Redactor r({"tok-123"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.apply(c.text), c.want);
  }
}

TEST(RedactorTest, ClientSecretsComeFromTheTokenAndTheBaseUrl) {
  struct Case {
    const char* url;
    std::vector<std::string> secrets;
  };
  const Case cases[] = {
      {"https://api.example.com", {"tok"}},
      {"https://u:p%40ss@api.example.com", {"tok", "p@ss", "u:p@ss"}},
      {"https://u@api.example.com", {"tok", "u:"}},
      {"https://:pw@api.example.com", {"tok", "pw"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Redactor::forClient("tok", parseUrl(c.url).value()).secrets(), c.secrets);
  }
  EXPECT_EQ(Redactor::forClient("", parseUrl("https://h").value()).secrets().size(), 0u);
}

TEST(RedactorTest, RedactWithOneSecret) {
  EXPECT_EQ(redact("cloud token hc-77 refused", "hc-77"), "cloud token [redacted] refused");
  EXPECT_EQ(redact("nothing", ""), "nothing");
}

}  // namespace
}  // namespace vantrel::api
