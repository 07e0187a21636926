#include "commands/org/org_commands.h"

#include "commands/core/flags.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/core/session.h"
#include "platform/trim.h"

namespace vantrel::commands::org {

namespace {

// The memberships through the Invocation's lister, failures as account read errors.
Result<std::vector<core::Organization>> listMemberships(cli::Command& cmd, const std::string& id,
                                                        const core::Invocation& inv, const core::Session& session) {
  if (!inv.OrganizationLister) return ErrorPtr(core::accountReaderUnavailable(id));
  auto memberships = inv.OrganizationLister->List(cmd.context, session.origin, session.token);
  if (!memberships) return ErrorPtr(core::mapAccountReadError(id, memberships.error()));
  return memberships;
}

Status runOrganizationList(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "org.list";
  auto session = core::runnerReadSession(cmd, id, inv);
  if (!session) return session.error();
  auto memberships = listMemberships(cmd, id, inv, *session);
  if (!memberships) return memberships.error();
  auto requested = core::requestedOrganization(cmd, id, inv);
  if (!requested) return requested.error();

  std::vector<output::Warning> warnings;
  std::optional<std::string> selectedID;  // nullopt: select the service's default
  bool selectNone = false;
  if (!requested->text.empty()) {
    auto match = core::matchOrganization(id, *memberships, requested->text);
    if (match) {
      selectedID = match->ID;
    } else if (requested->fromFlag) {
      return match.error();
    } else {
      selectNone = true;
      warnings.push_back({"STORED_ORGANIZATION_NOT_FOUND",
                          "the profile's organization " + requested->text +
                              " is not among your memberships; run `vantrel org use` with another organization or "
                              "`org use --clear`"});
    }
  }

  json::Value rows = json::Value::array();
  for (const auto& org : *memberships) {
    json::Value row = toJson(org);
    row["selected"] = selectNone ? false : selectedID ? org.ID == *selectedID : org.Default;
    rows.push_back(std::move(row));
  }
  json::Value data = json::sortedObject(
      {{"profile", session->profile}, {"origin", session->origin}, {"organizations", std::move(rows)}});
  return core::writeSuccess(cmd.out(), id, std::move(data), std::move(warnings));
}

Status runOrganizationUse(cli::Command& cmd, const core::Invocation& inv, const std::vector<std::string>& args) {
  const std::string id = "org.use";
  const bool clear = core::flagBool(cmd, "clear");
  if (clear == !args.empty()) return core::usageErr(id, "pass either an organization id or name, or --clear");
  auto repo = core::requireConfig(id, inv);
  if (!repo) return repo.error();

  if (clear) {
    auto profile = core::lookupProfile(**repo, id, core::flagString(cmd, "profile"));
    if (!profile) return core::mapCommandError(id, profile.error());
    if (Status err = (*repo)->setOrganization(profile->Name, "")) return core::mapCommandError(id, err);
    return core::writeSuccess(cmd.out(), id,
                              json::sortedObject({{"profile", profile->Name}, {"organization", nullptr}}));
  }

  auto session = core::runnerReadSession(cmd, id, inv);
  if (!session) return session.error();
  auto memberships = listMemberships(cmd, id, inv, *session);
  if (!memberships) return memberships.error();
  auto match = core::matchOrganization(id, *memberships, std::string(platform::trimSpace(args[0])));
  if (!match) return match.error();
  if (Status err = (*repo)->setOrganization(session->profile, match->ID)) return core::mapCommandError(id, err);
  return core::writeSuccess(cmd.out(), id,
                            json::sortedObject({{"profile", session->profile}, {"organization", toJson(*match)}}));
}

}  // namespace

void configureOrganizationList(cli::Command& leaf, const core::Invocation& inv) {
  leaf.localFlags().addString("profile", "", "configuration profile");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runOrganizationList(cmd, inv); };
}

void configureOrganizationUse(cli::Command& leaf, const core::Invocation& inv) {
  leaf.use = "use <id|name>";
  leaf.argsRule = cli::ArgsRule::AtMost;
  leaf.argsCount = 1;
  leaf.localFlags().addString("profile", "", "configuration profile");
  leaf.localFlags().addBool("clear", false, "remove the stored organization so the default organization is used");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>& args) {
    return runOrganizationUse(cmd, inv, args);
  };
}

}  // namespace vantrel::commands::org
