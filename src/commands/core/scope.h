#pragma once
// The user's organizations and the organization a command works in.
#include <memory>
#include <string>
#include <vector>

#include "api/scope.h"
#include "commands/core/errors.h"
#include "commands/core/invocation.h"
#include "commands/core/session.h"
#include "config/profile.h"
#include "platform/json_fields.h"
#include "platform/trim.h"

namespace vantrel::commands::core {

struct Env;

struct Organization {
  std::string ID;  // 1 to 20 decimal digits
  std::string Name;
  std::string Role;
  bool Default = false;
};

// One membership as the service sends it: keys in any letter case, every member sent and not
// null, the id an organization id and the role not blank.
inline constexpr auto kOrganizationFields = json::fields<Organization>(
    json::field("id", &Organization::ID, json::Key::AnyCase, json::Read::Required)
        .check(vantrel::config::validOrganizationID),
    json::field("name", &Organization::Name, json::Key::AnyCase, json::Read::Required),
    json::field("role", &Organization::Role, json::Key::AnyCase, json::Read::Required).check([](std::string_view role) {
      return !platform::isBlank(role);
    }),
    json::field("default", &Organization::Default, json::Key::AnyCase, json::Read::Required));
inline json::Value toJson(const Organization& org) { return json::toValue(org, kOrganizationFields); }

// The user's memberships, in the service's order. Abstract so commands can be tested without a
// service; a failure carries an exit code.
class OrganizationLister {
 public:
  virtual ~OrganizationLister() = default;
  virtual Result<std::vector<Organization>> List(const Context& ctx, const std::string& origin,
                                                 const std::string& token) = 0;
};

struct RequestedOrganization {
  std::string text;
  bool fromFlag = false;
};
// --org trimmed (it must not be blank), else the organization the command's profile stores.
Result<RequestedOrganization> requestedOrganization(Env& env);
Result<std::shared_ptr<api::OrganizationScope>> resolveOrganization(const Context& ctx, const std::string& id,
                                                                    const std::string& origin, const std::string& token,
                                                                    const Invocation& inv,
                                                                    const std::string& requested);
Result<Organization> matchOrganization(const std::string& id, const std::vector<Organization>& memberships,
                                       const std::string& requested);
// runnerReadSession plus the organization: the chosen scope is put into the command's context.
Result<Session> scopedSession(Env& env);

// Rewrites a command's failure from what the service said about its organization scope.
CliErrorPtr applyOrganizationError(const Context& ctx, CliErrorPtr err);

// Account read failures onto command errors: 13 is an incompatible response, other exit codes
// their generic entry, none the unavailable reader.
CliErrorPtr mapAccountReadError(const std::string& id, const ErrorPtr& err);
// Exit 12 "account reader is unavailable": the reader is missing or failed without an exit code.
CliErrorPtr accountReaderUnavailable(const std::string& id);

}  // namespace vantrel::commands::core
