/*
 * Checks how a command settles which organization it acts for, and how failures on the way turn
 * into CLI errors. Name and id matching is tried on plain lists first, then errors of the account
 * read are mapped by their exit code. The fixture tests run the whole path from flag or stored
 * configuration through a scripted lister into the context's scope. The last test rewrites a
 * command's error from what a scope observed during its calls. The fixture's inv, globals, context
 * and lister are shared within a test, so a value set early stays in force for later calls.
 */
#include "commands/core/scope.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "api/scope.h"
#include "session_fixture.h"

namespace vantrel::commands::core {
namespace {

using testing::FakeOrganizationLister;
using testing::WantError;

// The fixture tests expect these values back: a stored "20" gives Beta with role member, and
// "acme" folds to Acme with id 10. The scripted lister hands out the whole list whatever origin or
// token it is given.
const std::vector<Organization> kMemberships = {
    {"10", "Acme", "owner", true},
    {"20", "Beta", "member", false},
    {"30", "", "viewer", false},
};

// A failed ASSERT returns from this helper alone and the calling test runs on. A caller that needs
// the CliError for more checks has to cast it again.
void expectCliError(const ErrorPtr& err, const WantError& want) {
  ASSERT_NE(err, nullptr);
  const auto* e = dynamic_cast<const CliError*>(err.get());
  ASSERT_NE(e, nullptr) << err->message();
  EXPECT_EQ(e->exit, want.exit);
  EXPECT_EQ(e->typ, want.type);
  EXPECT_EQ(e->code, want.code);
  EXPECT_EQ(e->message(), want.message);
}

TEST(MatchOrganizationTest, IdThenExactNameThenCaseFolding) {
  // The list is built to collide: "7" is the name of id 3 and also the id of Other, Acme and ACME
  // differ in case alone, and two memberships share the exact name Twin.
  const std::vector<Organization> orgs = {
      {"1", "Acme", "owner", false},         {"2", "ACME", "member", false}, {"3", "7", "member", false},
      {"7", "Other", "owner", false},        {"8", "Twin", "member", false}, {"9", "Twin", "member", false},
      {"11", "\u03A3igma", "member", false},
  };
  struct Case {
    const char* requested;
    const char* wantID;  // null: the error below
    WantError want;
    // Ids expected under details["ids"], in list order. Empty means the error must carry no
    // details at all.
    std::vector<std::string> ids;
  };
  // "acme" equals no name exactly and folds to both Acme and ACME, so the answer is an error
  // naming 1 and 2 and not the first hit. Twin is ambiguous already at the exact step. " Acme" is
  // not found because matching does not trim; blanks around the --org value have to be gone before
  // this call.
  const Case cases[] = {
      {"7", "7", {}, {}},     // an id wins over another membership's name
      {"Acme", "1", {}, {}},  // the exact name wins over folded ones
      {"ACME", "2", {}, {}},
      {"other", "7", {}, {}},        // one folded match
      {"\u03C3IGMA", "11", {}, {}},  // Unicode simple folding
      {"acme",
       nullptr,
       {2, "usage", "ORGANIZATION_AMBIGUOUS",
        "organization name \"acme\" matches several organizations; use one of the ids 1, 2"},
       {"1", "2"}},
      {"Twin",
       nullptr,
       {2, "usage", "ORGANIZATION_AMBIGUOUS",
        "organization name \"Twin\" matches several organizations; use one of the ids 8, 9"},
       {"8", "9"}},
      {" Acme",
       nullptr,
       {5, "not_found", "ORGANIZATION_NOT_FOUND",
        "organization \" Acme\" was not found among your memberships; run `vantrel org list`"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    auto match = matchOrganization("runner.list", orgs, c.requested);
    // A case with an expected id ends here; its empty want is not compared.
    if (c.wantID) {
      ASSERT_TRUE(match.ok()) << match.error()->message();
      EXPECT_EQ(match->ID, c.wantID);
      continue;
    }
    expectCliError(match.error(), c.want);
    const auto* e = dynamic_cast<const CliError*>(match.error().get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->command, "runner.list");
    if (c.ids.empty()) {
      EXPECT_FALSE(e->details.has_value());
    } else {
      ASSERT_TRUE(e->details.has_value());
      // The ids are compared as a JSON array of strings, so a change to numbers or to their order
      // fails here.
      EXPECT_EQ((*e->details)["ids"], json::Value(c.ids));
    }
  }
  // With no memberships at all the error is the same not-found one, not a special case.
  expectCliError(matchOrganization("x", {}, "Acme").error(),
                 {5, "not_found", "ORGANIZATION_NOT_FOUND",
                  "organization \"Acme\" was not found among your memberships; run `vantrel org list`"});
}

// The mapping goes by the exit code, since the scripted errors carry nothing else but a fixed
// message, and that message must not show up in the result.
TEST(MapAccountReadErrorTest, ExitCodesOntoCommandErrors) {
  struct Case {
    const char* name;
    ErrorPtr err;
    WantError want;
  };
  // Exit 5 has no wording of its own here and becomes the general "command failed" while keeping
  // its number. An error without an exit code becomes 12. The time-out marker leaves exit 9 as it
  // is but changes type, code and message from network to timeout.
  const Case cases[] = {
      {"13",
       testing::exitError(13),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "account response is incompatible"}},
      {"3", testing::exitError(3), {3, "authentication", "UNAUTHENTICATED", "authentication failed"}},
      {"4", testing::exitError(4), {4, "authorization", "FORBIDDEN", "authorization failed"}},
      {"5", testing::exitError(5), {5, "error", "ERROR", "command failed"}},
      {"8", testing::exitError(8), {8, "retryable", "RETRYABLE", "request may be retried"}},
      {"9", testing::exitError(9), {9, "network", "NETWORK", "network error"}},
      {"9 timed out", api::markTimedOut(testing::exitError(9)), {9, "timeout", "TIMEOUT", kTimeoutMessage}},
      {"no exit", testing::exitError(std::nullopt), {12, "config", "CONFIG", "account reader is unavailable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliErrorPtr got = mapAccountReadError("profile.show", c.err);
    expectCliError(got, c.want);
    EXPECT_EQ(got->command, "profile.show");
  }
}

class OrganizationScopeTest : public testing::SessionFixture {
 protected:
  // The lister already exists here, because member initializers run before the constructor body.
  // inv shares the same object, so a later change to lister->failWith reaches the code under test.
  // The token in Env opens a session without any stored credential.
  OrganizationScopeTest() {
    lister->memberships = kMemberships;
    inv.OrganizationLister = lister;
    (*inv.Env)["VANTREL_TOKEN"] = "tok";
  }

  std::shared_ptr<FakeOrganizationLister> lister = std::make_shared<FakeOrganizationLister>();
};

TEST_F(OrganizationScopeTest, NothingRequestedLeavesTheContextUnscoped) {
  auto e = env("runner.list");
  auto session = scopedSession(e);
  ASSERT_TRUE(session.ok()) << session.error()->message();
  EXPECT_EQ(context.scope(), nullptr);
  // With no organization wanted, the membership request must not be made at all.
  EXPECT_TRUE(lister->calls.empty());
}

TEST_F(OrganizationScopeTest, StoredOrganizationIsResolvedIntoTheContext) {
  // Organizations are stored by profile name, so this gives profile "default" the id 20. The
  // profile needs no origin entry of its own.
  writeConfig("default", {}, {{"default", "20"}});
  auto e = env("runner.list");
  auto session = scopedSession(e);
  ASSERT_TRUE(session.ok()) << session.error()->message();
  ASSERT_NE(context.scope(), nullptr);
  EXPECT_EQ(context.scope()->id, "20");
  EXPECT_EQ(context.scope()->name, "Beta");
  EXPECT_EQ(context.scope()->role, "member");
  ASSERT_EQ(lister->calls.size(), 1u);
  EXPECT_FALSE(lister->calls[0].scoped);  // the listing itself names no organization
  EXPECT_EQ(lister->calls[0].token, "tok");
}

TEST_F(OrganizationScopeTest, FlagWinsOverTheStoredOrganizationAndIsTrimmed) {
  writeConfig("default", {}, {{"default", "20"}});
  // Trimmed to "acme", this folds to Acme, id 10. An answer of 20 would mean that the stored value
  // had won.
  globals.organization = "  acme ";
  auto e = env("runner.list");
  ASSERT_TRUE(scopedSession(e).ok());
  EXPECT_EQ(context.scope()->id, "10");
}

TEST_F(OrganizationScopeTest, BlankFlagIsReportedAfterTheSession) {
  globals.organization = "   ";
  auto e = env("runner.list");
  expectCliError(scopedSession(e).error(), {2, "usage", "USAGE", "--org must not be empty"});
  // Now both the token and the flag are bad. Getting the authentication error shows that the
  // session is opened before the flag is judged.
  inv.Env->erase("VANTREL_TOKEN");
  expectCliError(scopedSession(e).error(), {3, "authentication", "UNAUTHENTICATED", "authentication failed"});
}

TEST_F(OrganizationScopeTest, ResolvingFailures) {
  struct Case {
    const char* name;
    // Null lets the lister answer with kMemberships, so "Gamma" fails in the matching and not in
    // the listing.
    ErrorPtr listing;
    const char* requested;
    const char* scopeID;  // null: the error below
    WantError want;
  };
  // A refused listing, exit 4, still lets a numeric id through unverified: 20 digits pass as an
  // id, while 21 digits are treated as a name and refused. Other listing failures stop even the
  // plain id "10".
  const Case cases[] = {
      {"numeric id without membership read", testing::exitError(4), "12345678901234567890", "12345678901234567890", {}},
      {"name without membership read",
       testing::exitError(4),
       "Acme",
       nullptr,
       {4, "authorization", "FORBIDDEN",
        "resolving an organization name needs a token with profile:read; pass the organization id instead"}},
      {"21 digits without membership read",
       testing::exitError(4),
       "123456789012345678901",
       nullptr,
       {4, "authorization", "FORBIDDEN",
        "resolving an organization name needs a token with profile:read; pass the organization id instead"}},
      {"incompatible listing",
       testing::exitError(13),
       "10",
       nullptr,
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "account response is incompatible"}},
      {"listing without exit code",
       testing::exitError(std::nullopt),
       "10",
       nullptr,
       {12, "config", "CONFIG", "account reader is unavailable"}},
      {"network", testing::exitError(9), "10", nullptr, {9, "network", "NETWORK", "network error"}},
      {"unknown name",
       nullptr,
       "Gamma",
       nullptr,
       {5, "not_found", "ORGANIZATION_NOT_FOUND",
        "organization \"Gamma\" was not found among your memberships; run `vantrel org list`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every turn, also to null, so that the failure of the case before does not linger.
    lister->failWith = c.listing;
    auto scope = resolveOrganization({}, "runner.list", "https://o", "t", inv, c.requested);
    if (c.scopeID) {
      ASSERT_TRUE(scope.ok()) << scope.error()->message();
      EXPECT_EQ((*scope)->id, c.scopeID);
      // Nothing was listed, so name and role stay empty and the scope carries the bare id.
      EXPECT_EQ((*scope)->name, "");
      EXPECT_EQ((*scope)->role, "");
    } else {
      expectCliError(scope.error(), c.want);
    }
  }
  // Without a lister even a numeric id is refused; the pass for ids applies to a listing that was
  // tried and denied.
  inv.OrganizationLister = nullptr;
  expectCliError(resolveOrganization({}, "runner.list", "https://o", "t", inv, "10").error(),
                 {12, "config", "CONFIG", "organization lister is unavailable"});
}

TEST_F(OrganizationScopeTest, RequestedOrganizationNeedsConfigurationOnlyWithoutTheFlag) {
  // Built once, before the changes below: the environment must see later edits to inv and globals.
  auto e = env("runner.list");
  inv.Config = nullptr;
  expectCliError(requestedOrganization(e).error(), {12, "config", "CONFIG", "configuration is required"});
  globals.organization = "Beta";
  auto requested = requestedOrganization(e);
  ASSERT_TRUE(requested.ok());
  EXPECT_EQ(requested->text, "Beta");
  EXPECT_TRUE(requested->fromFlag);
}

// An API error as the client records it on a scope.
ErrorPtr serviceError(int status, const char* code) {
  auto e = api::makeClientError("x", code, "service text", nullptr);
  e->httpStatus = status;
  return e;
}

TEST(ApplyOrganizationErrorTest, RewritesFromTheScopesFlags) {
  struct Case {
    const char* name;
    std::shared_ptr<api::OrganizationScope> scope;
    std::vector<ErrorPtr> observed;
    WantError want;
    // Whether the runnerId details of the original error survive the rewrite.
    bool keepsDetails;
  };
  // Makes a new scope per case, since observe() leaves a record on it that would leak into the
  // next one.
  auto scope = [](const char* name, const char* role) {
    return std::make_shared<api::OrganizationScope>("42", name, role);
  };
  const ErrorPtr denied = serviceError(403, "ORGANIZATION_PERMISSION_DENIED");
  const ErrorPtr missing = serviceError(404, "ORGANIZATION_NOT_FOUND");
  const WantError unchanged{8, "retryable", "RETRYABLE", "request may be retried"};
  // A plain 403 FORBIDDEN leaves the error alone; the organization's own code is needed. An empty
  // name is replaced by the id "42", and an empty role shortens the sentence. When both errors
  // were seen the denial wins, although the 404 was recorded first.
  const Case cases[] = {
      {"no scope", nullptr, {}, unchanged, true},
      {"nothing recorded", scope("Acme", "member"), {serviceError(403, "FORBIDDEN")}, unchanged, true},
      {"denied with role",
       scope("Acme", "viewer"),
       {denied},
       {4, "authorization", "ORGANIZATION_PERMISSION_DENIED",
        "your role in organization \"Acme\" is viewer, which does not allow this; ask an owner for more access"},
       true},
      {"denied, bare id",
       scope("", ""),
       {denied},
       {4, "authorization", "ORGANIZATION_PERMISSION_DENIED", "your role in organization \"42\" does not allow this"},
       true},
      {"not found",
       scope("Acme", "owner"),
       {missing},
       {5, "not_found", "ORGANIZATION_NOT_FOUND",
        "organization \"Acme\" was not found among your memberships; run `vantrel org list`"},
       false},
      {"both: denial wins",
       scope("", "owner"),
       {missing, denied},
       {4, "authorization", "ORGANIZATION_PERMISSION_DENIED",
        "your role in organization \"42\" is owner, which does not allow this; ask an owner for more access"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    if (c.scope) {
      // The errors must be recorded before applyOrganizationError runs, as it reads them back from
      // the scope in the context.
      for (const auto& e : c.observed) c.scope->observe(e);
      ctx = api::withOrganization(ctx, c.scope);
    }
    // Exit 8 is what unchanged expects, so a case that is not rewritten shows this error as it
    // stands.
    auto err = std::make_shared<CliError>(8, "runner.list", "retryable", "RETRYABLE", "request may be retried",
                                          json::sortedObject({{"runnerId", "7"}}));
    CliErrorPtr got = applyOrganizationError(ctx, err);
    expectCliError(got, c.want);
    EXPECT_EQ(got->command, "runner.list");
    EXPECT_EQ(got->details.has_value(), c.keepsDetails);
  }
}

}  // namespace
}  // namespace vantrel::commands::core
