/*
 * Checks the HTTP layer from plain decisions up to real exchanges: which hosts are loopback, which
 * proxy applies, how a redirect location resolves, and how the libcurl transport behaves against a
 * fake service. A transport test sets up stubs, sends a request through defaultTransport(), and
 * compares both the answer and what the service recorded. Failures carry an HttpError kind:
 * Refused for a request that may not be sent, Network for a failed connection, TimedOut for an
 * exceeded limit. An error status such as 404, or a body cut at its cap, is still a successful
 * result.
 */
#include "platform/http.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "support/fake_service.h"
#include "support/scoped_env.h"

namespace vantrel::platform {
namespace {

using vantrel::testing::FakeService;
using vantrel::testing::ScopedEnv;

TEST(LoopbackHostTest, OnlyLocalhostAndLoopbackAddresses) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"::1", true},
      {"[::1]", true},
      {"::ffff:127.0.0.1", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"LOCALHOST", false},
      {"localhost.example", false},
      {"128.0.0.1", false},
      {"127.0.0.01", false},
      {"::2", false},
      {"::ffff:10.0.0.1", false},
      {"", false},
      {"[::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isLoopbackHost(c.host), c.loopback);
  }
}

TEST(ChooseProxyTest, SchemeVariablesUpperCaseFirstAndNeverForLoopback) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* scheme;
    const char* host;
    ProxyChoice want;
  };
  // An empty proxy means a direct connection. A variable set to the empty string counts as unset,
  // which is why the lower-case name gets its turn. The no_proxy list is passed on as it stands,
  // for the caller to apply.
  const Case cases[] = {
      {"none", {}, "https", "api.example.com", {"", ""}},
      {"https upper", {{"HTTPS_PROXY", "http://p:1"}}, "https", "api.example.com", {"http://p:1", ""}},
      {"https lower", {{"https_proxy", "http://p:2"}}, "https", "api.example.com", {"http://p:2", ""}},
      {"upper wins", {{"HTTPS_PROXY", "http://up"}, {"https_proxy", "http://low"}}, "https", "h", {"http://up", ""}},
      {"empty upper falls to lower",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://low"}},
       "https",
       "h",
       {"http://low", ""}},
      {"http uses HTTP_PROXY",
       {{"HTTPS_PROXY", "http://s"}, {"HTTP_PROXY", "http://h"}},
       "http",
       "h",
       {"http://h", ""}},
      {"http lower", {{"http_proxy", "http://h"}}, "http", "h", {"http://h", ""}},
      {"https ignores HTTP_PROXY", {{"HTTP_PROXY", "http://h"}}, "https", "h", {"", ""}},
      {"no proxy handed on",
       {{"HTTPS_PROXY", "http://p"}, {"no_proxy", ".internal"}},
       "https",
       "h",
       {"http://p", ".internal"}},
      {"loopback is direct", {{"HTTP_PROXY", "http://p"}}, "http", "127.0.0.1", {"", ""}},
      {"localhost in any case is direct", {{"HTTPS_PROXY", "http://p"}}, "https", "LocalHost", {"", ""}},
      {"IPv6 loopback is direct", {{"HTTPS_PROXY", "http://p"}}, "https", "[::1]", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the process environment, so the cases need not change real variables. It
    // keeps "unset" (no value) apart from "set but empty".
    auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const ProxyChoice got = chooseProxy(c.scheme, c.host, env);
    EXPECT_EQ(got.proxy, c.want.proxy);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
  }
}

HttpRequest requestTo(const std::string& url, std::string method = "GET") {
  HttpRequest r;
  r.method = std::move(method);
  r.url = url;
  return r;
}

TEST(CurlTransportTest, PlainHttpToAnotherHostIsRefusedBeforeAnyConnection) {
  FakeService proxy;  // would see the request if it were sent through the proxy
  ScopedEnv upper("HTTP_PROXY", proxy.url());
  // For plain http libcurl itself reads only the lower-case variable, so both spellings are set to
  // catch a request leaking by either way.
  ScopedEnv lower("http_proxy", proxy.url());
  // The first two are plain http to other hosts, one by name and one by address. The third is on
  // loopback but has a scheme that is not allowed even there.
  for (const char* url : {"http://api.example.com/rest", "http://10.1.2.3/rest", "ftp://127.0.0.1/x"}) {
    SCOPED_TRACE(url);
    bool written = false;
    auto req = requestTo(url);
    req.onWritten = [&] { written = true; };
    auto res = defaultTransport()->roundTrip(Context(), req);
    ASSERT_FALSE(res.ok());
    // The pointer cast gives null for another error type, so the test reports a failure instead of
    // throwing.
    auto* err = dynamic_cast<const HttpError*>(res.error().get());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->kind(), HttpError::Kind::Refused);
    EXPECT_FALSE(written);
  }
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(CurlTransportTest, LoopbackIsNeverProxied) {
  FakeService svc;
  svc.on("GET", "/x").body("direct");
  // A proxy that does not exist: using it would fail the request.
  ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:1");
  ScopedEnv lower("http_proxy", "http://127.0.0.1:1");
  // libcurl falls back to this variable on its own, so the transport has to override that lookup
  // as well as its own choice.
  ScopedEnv all("ALL_PROXY", "http://127.0.0.1:1");
  auto res = defaultTransport()->roundTrip(Context(), requestTo(svc.url() + "/x"));
  ASSERT_TRUE(res.ok()) << res.error()->message();
  EXPECT_EQ(res->body, "direct");
}

TEST(CurlTransportTest, HeadersWithControlCharactersAreRefused) {
  FakeService svc;  // no stub
  // The line break in the first value would start a second header on the wire. The others are a
  // name with a space and an empty name.
  for (const auto& [name, value] : {std::pair{"X-A", "a\r\nX-B: b"}, std::pair{"X A", "v"}, std::pair{"", "v"}}) {
    auto req = requestTo(svc.url() + "/x", "POST");
    req.headers = {{name, value}};
    auto res = defaultTransport()->roundTrip(Context(), req);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(dynamic_cast<const HttpError&>(*res.error()).kind(), HttpError::Kind::Refused);
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST(CurlTransportTest, BodiesStopAtTheCapOfTheirStatus) {
  struct Case {
    const char* name;
    int status;
    bool chunked;
    size_t keep;
    bool truncated;
  };
  // The status picks the cap: 200 keeps bodyCap (100) of the 5000 bytes, while 404 and 500 keep
  // errorBodyCap (10). With 64-byte chunks the cap of 100 falls inside the second chunk, so a
  // piece must be cut and not just dropped. Sized bodies announce their length beforehand and must
  // be cut in the same way.
  const Case cases[] = {
      {"success chunked", 200, true, 100, true},
      {"success sized", 200, false, 100, true},
      {"error chunked", 500, true, 10, true},
      {"error sized", 404, false, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    auto& stub = svc.on("GET", "/x").status(c.status).body(std::string(5000, 'b'));
    if (c.chunked) stub.chunked(64);
    auto req = requestTo(svc.url() + "/x");
    req.bodyCap = 100;
    req.errorBodyCap = 10;
    auto res = defaultTransport()->roundTrip(Context(), req);
    ASSERT_TRUE(res.ok()) << res.error()->message();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body.size(), c.keep);
    EXPECT_EQ(res->truncated, c.truncated);
  }
  FakeService svc;
  // The boundary case: a body exactly as long as the cap is complete. Fourteen chunks of 7 give 98
  // bytes and the last 2 reach the cap, which must not count as truncation.
  svc.on("GET", "/x").body(std::string(100, 'b')).chunked(7);
  auto req = requestTo(svc.url() + "/x");
  req.bodyCap = 100;
  auto res = defaultTransport()->roundTrip(Context(), req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->body.size(), 100u);
  EXPECT_FALSE(res->truncated);
}

TEST(CurlTransportTest, WrittenHookAndRedirects) {
  FakeService svc;
  // The redirect must come back as the answer. It is not followed: no stub exists for /y, and the
  // hook may run only once.
  svc.on("POST", "/x").status(307).header("Location", "/y");
  int written = 0;
  auto req = requestTo(svc.url() + "/x", "POST");
  req.body = "{}";
  req.onWritten = [&] { ++written; };
  auto res = defaultTransport()->roundTrip(Context(), req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 307);
  // Found although the service sent "Location": header names are compared without regard to case.
  EXPECT_EQ(res->header("location"), "/y");
  EXPECT_EQ(written, 1);

  vantrel::testing::RefusingPort nobody;
  // The request and its hook are used again, so the count starts over. It must stay 0, which tells
  // a caller that nothing was sent when the connection failed.
  written = 0;
  req.url = nobody.url() + "/x";
  res = defaultTransport()->roundTrip(Context(), req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(dynamic_cast<const HttpError&>(*res.error()).kind(), HttpError::Kind::Network);
  EXPECT_EQ(written, 0);
}

TEST(CurlTransportTest, HeaderHookCanEndTheExchangeBeforeTheBody) {
  FakeService svc;
  // Both stubs answer the same path and are used in order: the first request gets the big body,
  // the second the small one.
  svc.on("GET", "/x").header("X-Kind", "big").body(std::string(200000, 'b'));
  svc.on("GET", "/x").body("small");
  int calls = 0;
  auto req = requestTo(svc.url() + "/x");
  // About a million bytes, well above the 200000 of the body, so an empty body can only come from
  // the hook and not from the cap.
  req.bodyCap = 1 << 20;
  req.onHeaders = [&](const HttpResponse& r) {
    ++calls;
    EXPECT_EQ(r.status, 200);
    // Returning false ends the exchange. The big answer has X-Kind, so it stops there; the small
    // one lacks it and is read on.
    return !r.header("X-Kind");
  };
  auto stopped = defaultTransport()->roundTrip(Context(), req);
  ASSERT_TRUE(stopped.ok()) << stopped.error()->message();
  EXPECT_EQ(stopped->status, 200);
  // The headers stay usable after the stop: the announced length is still there although no body
  // was kept.
  EXPECT_EQ(stopped->header("Content-Length"), "200000");
  EXPECT_EQ(stopped->body, "");
  auto read = defaultTransport()->roundTrip(Context(), req);
  ASSERT_TRUE(read.ok()) << read.error()->message();
  EXPECT_EQ(read->body, "small");
  EXPECT_EQ(calls, 2);
}

// The transport keeps its libcurl handle from one exchange to the next: nothing of an exchange
// (method, body, headers, caps, hooks) may reach the next one.
TEST(CurlTransportTest, ExchangesInARowCarryNothingOfTheOneBefore) {
  FakeService svc;
  svc.on("PUT", "/a").body("put");
  svc.on("GET", "/b").body(std::string(300, 'b'));
  svc.on("HEAD", "/c").header("X-Head", "yes");
  svc.on("GET", "/d").body(std::string(300, 'd'));
  svc.on("DELETE", "/e").status(204);
  svc.on("GET", "/f").body("after delete");

  // Comes first because it leaves the most behind: a method, a body, two headers and both hooks.
  auto put = requestTo(svc.url() + "/a", "PUT");
  put.body = R"({"a":1})";
  put.headers = {{"Content-Type", "application/json"}, {"X-One", "1"}};
  bool putWritten = false;
  put.onWritten = [&] { putWritten = true; };
  put.onHeaders = [](const HttpResponse&) { return true; };
  ASSERT_TRUE(defaultTransport()->roundTrip(Context(), put).ok());
  EXPECT_TRUE(putWritten);

  // Sets a small cap that the 300-byte answer of /d further down must not inherit.
  auto capped = requestTo(svc.url() + "/b");
  capped.bodyCap = 10;
  auto b = defaultTransport()->roundTrip(Context(), capped);
  ASSERT_TRUE(b.ok()) << b.error()->message();
  EXPECT_EQ(b->body, std::string(10, 'b'));
  EXPECT_TRUE(b->truncated);

  auto head = defaultTransport()->roundTrip(Context(), requestTo(svc.url() + "/c", "HEAD"));
  ASSERT_TRUE(head.ok()) << head.error()->message();
  EXPECT_EQ(head->header("X-Head"), "yes");
  auto d = defaultTransport()->roundTrip(Context(), requestTo(svc.url() + "/d"));
  ASSERT_TRUE(d.ok()) << d.error()->message();
  EXPECT_EQ(d->body, std::string(300, 'd'));  // neither the HEAD's lack of a body nor the cap before
  EXPECT_FALSE(d->truncated);

  // A GET follows the DELETE, so a method left on the handle would show in the last recorded
  // request.
  ASSERT_TRUE(defaultTransport()->roundTrip(Context(), requestTo(svc.url() + "/e", "DELETE")).ok());
  auto f = defaultTransport()->roundTrip(Context(), requestTo(svc.url() + "/f"));
  ASSERT_TRUE(f.ok()) << f.error()->message();
  EXPECT_EQ(f->body, "after delete");

  const auto seen = svc.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("X-One"), "1");
  // Starts at 1, since only the PUT at index 0 may have a body and these headers.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].method + " " + seen[i].path);
    EXPECT_EQ(seen[i].body, "");
    EXPECT_FALSE(seen[i].hasHeader("X-One"));
    EXPECT_FALSE(seen[i].hasHeader("Content-Type"));
    // A length of 0 is accepted. A leftover 7, the size of the PUT body, is not.
    EXPECT_FALSE(seen[i].hasHeader("Content-Length") && seen[i].header("Content-Length") != "0");
  }
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[5].method, "GET");
}

TEST(CurlTransportTest, ExchangesAtOnceEachGetAHandle) {
  FakeService svc;
  // The delay keeps the first exchange open while the second starts, so the two overlap and cannot
  // take turns on one handle.
  svc.on("GET", "/slow").delay(std::chrono::milliseconds(300)).body("slow").times(2);
  // Sized before the threads start, so each assigns only its own element. The placeholder is a
  // success with an empty body, which the check for "slow" would expose if a thread stored
  // nothing.
  std::vector<Result<HttpResponse>> got(2, Result<HttpResponse>(HttpResponse{}));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = defaultTransport()->roundTrip(Context(), requestTo(svc.url() + "/slow")); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : got) {
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->body, "slow");
  }
  EXPECT_EQ(svc.requests().size(), 2u);
}

TEST(CurlTransportTest, SlowHeadersHitTheHeaderLimit) {
  FakeService svc;
  svc.on("GET", "/slow").delay(std::chrono::milliseconds(3000)).body("late");
  auto req = requestTo(svc.url() + "/slow");
  // The service waits 3000 ms before it answers, fifteen times this limit, so the limit must end
  // the exchange.
  req.headerTimeout = std::chrono::milliseconds(200);
  auto res = defaultTransport()->roundTrip(Context(), req);
  ASSERT_FALSE(res.ok());
  auto* err = dynamic_cast<const HttpError*>(res.error().get());
  ASSERT_NE(err, nullptr) << res.error()->message();
  EXPECT_EQ(err->kind(), HttpError::Kind::TimedOut);
  // Callers that only ask whether time ran out must recognise this error too.
  EXPECT_TRUE(deadlineOrCancel(res.error()));
}

TEST(ResolveReferenceTest, RedirectLocationsAgainstTheirRequest) {
  struct Case {
    const char* reference;
    const char* url;
    const char* scheme;
    const char* host;
  };
  // Has a port, a directory and a query, so the cases show what each reference keeps. "next.json"
  // replaces only the last segment, "../up" drops the 1.2.3 directory too, and "//elsewhere/x"
  // keeps just the scheme. The query is not carried over.
  const char* base = "https://h.example:8443/cli/1.2.3/manifest.json?x=1";
  // The scheme is lower-cased, while the host keeps its case and an explicit port stays, even the
  // default 80. The user part and the fragment are removed.
  const Case cases[] = {
      {"/other", "https://h.example:8443/other", "https", "h.example:8443"},
      {"next.json", "https://h.example:8443/cli/1.2.3/next.json", "https", "h.example:8443"},
      {"../up", "https://h.example:8443/cli/up", "https", "h.example:8443"},
      {"//elsewhere/x", "https://elsewhere/x", "https", "elsewhere"},
      {"HTTP://Other.example:80/p", "http://Other.example:80/p", "http", "Other.example:80"},
      {"https://user:pw@h.example:8443/p#frag", "https://h.example:8443/p", "https", "h.example:8443"},
      {"https://[::1]:9/p", "https://[::1]:9/p", "https", "[::1]:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    auto got = resolveReference(base, c.reference);
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->url, c.url);
    EXPECT_EQ(got->scheme, c.scheme);
    EXPECT_EQ(got->host, c.host);
  }
  // A space is not valid in a host, and a base that is not an absolute URL cannot resolve
  // anything, not even a plain path.
  EXPECT_FALSE(resolveReference(base, "https://bad host/").ok());
  EXPECT_FALSE(resolveReference("not a url", "/x").ok());
}

}  // namespace
}  // namespace vantrel::platform
