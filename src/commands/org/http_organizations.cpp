#include "commands/org/http_organizations.h"

#include <array>

#include "commands/account/http_account.h"
#include "commands/core/operation.h"
#include "config/profile.h"
#include "platform/trim.h"

namespace vantrel::commands::org {

namespace {

constexpr std::array<std::string_view, 4> kOrganizationFields = {"id", "name", "role", "default"};

// One membership, read the usual way (keys without regard to case, unknown keys ignored); every
// member must be sent and not null.
std::optional<core::Organization> organizationFromWire(json::JsonRef v) {
  if (!v.isObject()) return std::nullopt;
  std::array<json::JsonRef, kOrganizationFields.size()> m;
  json::bindMembers(v, kOrganizationFields, m);
  json::Member<std::string> id, name, role;
  json::Member<bool> isDefault;
  if (!json::readString(m[0], id) || !json::readString(m[1], name) || !json::readString(m[2], role) ||
      !json::readBool(m[3], isDefault)) {
    return std::nullopt;
  }
  if (!id.has() || !config::validOrganizationID(*id)) return std::nullopt;
  if (!name.has() || !role.has() || platform::isBlank(*role) || !isDefault.has()) return std::nullopt;
  return core::Organization{*id, *name, *role, *isDefault};
}

const core::Operation kListOrganizations{
    .path = "/rest/organizations", .attempts = 3, .errors = &account::kAccountErrors};

}  // namespace

Result<std::vector<core::Organization>> HTTPOrganizationLister::List(const Context& ctx, const std::string& origin,
                                                                     const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListOrganizations, {},
                       [](json::JsonRef v) { return json::decodeList<core::Organization>(v, organizationFromWire); });
}

Result<std::shared_ptr<core::OrganizationLister>> NewHTTPOrganizationLister(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<core::OrganizationLister>(std::make_shared<HTTPOrganizationLister>(std::move(http)));
}

}  // namespace vantrel::commands::org
