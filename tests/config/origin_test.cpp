/*
 * Runs normalizeOrigin over a table of texts and compares the result with either the normalized
 * origin or the exact error message. Accepted origins come back as scheme, host and any port that
 * is not the scheme's default, with path and surrounding blanks gone. Rejected ones must also
 * carry a config Error in their chain and exit code 12. Several rows break more than one rule, so
 * the table fixes the order of the checks too. A last test calls the form without the loopback
 * flag.
 */
#include "config/origin.h"

#include <gtest/gtest.h>

#include "config/error.h"

namespace vantrel::config {
namespace {

// ok selects how want is read, so a row whose flag is wrong fails at the first assertion of its
// branch and not at the text comparison.
struct Case {
  const char* name;
  const char* origin;
  bool allowLoopback;
  const char* want;  // the normalized origin, or the error message
  bool ok;
};

TEST(NormalizeOrigin, Table) {
  const Case cases[] = {
      {"plain https", "https://api.vantrel.dev", true, "https://api.vantrel.dev", true},
      {"case, default port, path and slash", "HTTPS://Example.COM:443/some/path/", true, "https://example.com", true},
      {"surrounding blanks", "  https://example.com \n", true, "https://example.com", true},
      {"no-break space", "\xc2\xa0https://example.com\xc2\xa0", true, "https://example.com", true},
      {"other port stays", "https://example.com:8443/x", true, "https://example.com:8443", true},
      {"port as written", "https://example.com:0443", true, "https://example.com:0443", true},
      {"highest port", "https://example.com:65535", true, "https://example.com:65535", true},
      {"empty port", "https://example.com:", true, "https://example.com", true},
      {"empty query and fragment", "https://example.com/?#", true, "https://example.com", true},
      {"localhost any case, port 80 dropped", "http://LocalHost:80", true, "http://localhost", true},
      {"localhost other port", "http://localhost:8080/api", true, "http://localhost:8080", true},
      {"ipv4 loopback range", "http://127.255.0.9:3000", true, "http://127.255.0.9:3000", true},
      {"ipv6 loopback", "http://[::1]", true, "http://[::1]", true},
      {"ipv6 loopback port 80", "http://[::1]:80", true, "http://[::1]", true},
      {"ipv6 loopback other port", "http://[::1]:9000", true, "http://[::1]:9000", true},
      {"ipv4-mapped loopback", "http://[::FFFF:127.0.0.1]:9000", true, "http://[::ffff:127.0.0.1]:9000", true},
      {"ipv6 https lower-cased", "https://[2001:DB8::1]:443", true, "https://[2001:db8::1]", true},

      {"http to a public host", "http://example.com", true, "HTTPS origin is required", false},
      {"http to loopback not allowed", "http://localhost", false, "HTTPS origin is required", false},
      {"http outside 127/8", "http://128.0.0.1", true, "HTTPS origin is required", false},
      {"http to another ipv6", "http://[::2]", true, "HTTPS origin is required", false},
      {"http to a mapped public address", "http://[::ffff:10.0.0.1]", true, "HTTPS origin is required", false},
      {"no name lookup", "http://localhost.example.com", true, "HTTPS origin is required", false},
      {"octal-looking address is a name", "http://0177.0.0.1", true, "HTTPS origin is required", false},

      {"empty", "", true, "origin is required", false},
      {"blank", " \t ", true, "origin is required", false},
      {"no scheme", "example.com", true, "origin is invalid", false},
      {"host and port without scheme", "example.com:443", true, "origin is invalid", false},
      {"opaque", "https:example.com", true, "origin is invalid", false},
      {"no host", "https:///path", true, "origin is invalid", false},
      {"nothing after scheme", "https://", true, "origin is invalid", false},
      {"port without host", "https://:443", true, "origin is invalid", false},
      {"other scheme", "ftp://example.com", true, "origin is invalid", false},
      {"space in host", "https://exa mple.com", true, "origin is invalid", false},
      {"control character", "https://exa\tmple.com", true, "origin is invalid", false},
      {"letters in port", "https://example.com:44a", true, "origin is invalid", false},
      {"port above 65535", "https://example.com:65536", true, "origin is invalid", false},
      {"port far above 65535", "http://127.0.0.1:99999", true, "origin is invalid", false},
      {"ipv6 port above 65535", "http://[::1]:70000", true, "origin is invalid", false},
      {"port beyond 64 bits", "https://example.com:184467440737095516160443", true, "origin is invalid", false},
      {"unclosed bracket", "https://[::1", true, "origin is invalid", false},
      {"bracketed name", "https://[example.com]", true, "origin is invalid", false},
      {"escape in host", "https://ex%41mple.com", true, "origin is invalid", false},
      {"bad escape in path", "https://example.com/%zz", true, "origin is invalid", false},
      {"userinfo", "https://user:pw@example.com", true, "origin must not include userinfo", false},
      {"empty userinfo", "https://@example.com", true, "origin must not include userinfo", false},
      {"userinfo before scheme check", "ftp://user@example.com", true, "origin must not include userinfo", false},
      {"query", "https://example.com?x=1", true, "origin must not include query or fragment", false},
      {"fragment", "https://example.com/#top", true, "origin must not include query or fragment", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = normalizeOrigin(c.origin, c.allowLoopback);
    if (c.ok) {
      // The result is dereferenced below, so a failure has to stop here; the message then tells
      // which rule refused the origin.
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(*got, c.want);
    } else {
      // The reverse guard: error() is used below, and a wrongly accepted origin is printed in its
      // normalized form.
      ASSERT_FALSE(got.ok()) << *got;
      EXPECT_EQ(got.error()->message(), c.want);
      // Looks through the whole error chain, so the Error may be wrapped by another one and still
      // be found.
      ASSERT_NE(findInChain<Error>(got.error()), nullptr);
      EXPECT_EQ(got.error()->exitCode(), 12);
    }
  }
}

// With the flag left out, http to a loopback address must be accepted as if true had been passed.
// The trailing slash goes, and 8080 stays because it is not the http default.
TEST(NormalizeOrigin, ExportedFormAllowsLoopback) {
  auto got = normalizeOrigin("http://127.0.0.1:8080/");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "http://127.0.0.1:8080");
}

}  // namespace
}  // namespace vantrel::config
