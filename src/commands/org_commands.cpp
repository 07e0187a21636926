/*
 * Runs the organization list and use commands directly on a cli::Command and an Invocation. Each
 * run function reads its own flags, opens a session, fetches memberships and compares them with
 * the organization asked for. The list marks one row or none and may add a warning, while use
 * saves the matched id in the profile. The configure functions set up flags and argument limits
 * and install handlers that call the run functions.
 */
#include "commands/org_commands.h"

#include "commands/flags.h"
#include "commands/organizations.h"
#include "commands/render.h"
#include "commands/session.h"
#include "platform/trim.h"

namespace vantrel::commands {

namespace {

// The memberships through the Invocation's lister, failures as account read errors.
Result<std::vector<Organization>> listMemberships(cli::Command& cmd, const std::string& id, const Invocation& inv,
                                                  const Session& session) {
  // The lister is optional in the Invocation, so its absence becomes a command error here instead
  // of a null dereference on the next line.
  if (!inv.OrganizationLister) return ErrorPtr(accountReaderUnavailable(id));
  auto memberships = inv.OrganizationLister->List(cmd.context, session.origin, session.token);
  if (!memberships) return ErrorPtr(mapAccountReadError(id, memberships.error()));
  return memberships;
}

Status runOrganizationList(cli::Command& cmd, const Invocation& inv) {
  const std::string id = "org.list";
  auto session = runnerReadSession(cmd, id, inv);
  if (!session) return session.error();
  auto memberships = listMemberships(cmd, id, inv, *session);
  if (!memberships) return memberships.error();
  auto requested = requestedOrganization(cmd, id, inv);
  if (!requested) return requested.error();

  std::vector<output::Warning> warnings;
  std::optional<std::string> selectedID;  // nullopt: select the service's default
  bool selectNone = false;
  if (!requested->text.empty()) {
    auto match = matchOrganization(id, *memberships, requested->text);
    if (match) {
      // Keeping the id instead of the text lets the row loop compare ids alone, however the
      // organization was named.
      selectedID = match->ID;
    } else if (requested->fromFlag) {
      return match.error();
    } else {
      // A stale stored organization leaves the command successful with a warning, whereas a flag
      // value that matches nothing is an error. The separate flag is needed because an empty
      // selectedID already means the service's default.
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
    // The order of the tests matters: selectNone wins first, then the matched id, then the
    // service's default. A stale stored value therefore does not make the default look selected.
    row["selected"] = selectNone ? false : selectedID ? org.ID == *selectedID : org.Default;
    rows.push_back(std::move(row));
  }
  json::Value data = json::sortedObject(
      {{"profile", session->profile}, {"origin", session->origin}, {"organizations", std::move(rows)}});
  return writeSuccess(cmd.out(), id, std::move(data), std::move(warnings));
}

Status runOrganizationUse(cli::Command& cmd, const Invocation& inv, const std::vector<std::string>& args) {
  const std::string id = "org.use";
  const bool clear = flagBool(cmd, "clear");
  // Rejects both and neither: an argument with --clear compares true with true, no argument
  // without it false with false. This comes before any configuration or service access, and it
  // makes args[0] valid in the code after the clear branch.
  if (clear == !args.empty()) return usageErr(id, "pass either an organization id or name, or --clear");
  auto repo = requireConfig(id, inv);
  if (!repo) return repo.error();

  if (clear) {
    auto profile = lookupProfile(**repo, id, flagString(cmd, "profile"));
    if (!profile) return mapCommandError(id, profile.error());
    // An empty organization stands for none stored, and the output reports it as null.
    if (Status err = (*repo)->setOrganization(profile->Name, "")) return mapCommandError(id, err);
    return writeSuccess(cmd.out(), id, json::sortedObject({{"profile", profile->Name}, {"organization", nullptr}}));
  }

  auto session = runnerReadSession(cmd, id, inv);
  if (!session) return session.error();
  auto memberships = listMemberships(cmd, id, inv, *session);
  if (!memberships) return memberships.error();
  auto match = matchOrganization(id, *memberships, std::string(platform::trimSpace(args[0])));
  if (!match) return match.error();
  if (Status err = (*repo)->setOrganization(session->profile, match->ID)) return mapCommandError(id, err);
  return writeSuccess(cmd.out(), id,
                      json::sortedObject({{"profile", session->profile}, {"organization", toJson(*match)}}));
}

}  // namespace

void configureOrganizationList(cli::Command& leaf, const Invocation& inv) {
  leaf.localFlags().addString("profile", "", "configuration profile");
  // The handler is kept in the command and runs after this function has returned, so it captures
  // its own copy of the Invocation rather than a reference.
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runOrganizationList(cmd, inv); };
}

void configureOrganizationUse(cli::Command& leaf, const Invocation& inv) {
  leaf.use = "use <id|name>";
  leaf.argsRule = cli::ArgsRule::AtMost;
  leaf.argsCount = 1;
  leaf.localFlags().addString("profile", "", "configuration profile");
  leaf.localFlags().addBool("clear", false, "remove the stored organization so the default organization is used");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>& args) {
    return runOrganizationUse(cmd, inv, args);
  };
}

}  // namespace vantrel::commands
