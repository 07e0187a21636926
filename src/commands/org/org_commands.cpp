/*
 * Lists the user's organizations with the selected one marked, and stores or clears a profile's
 * organization. Both commands read memberships through the same helper and match the requested
 * text with core::matchOrganization. The list command changes nothing; the use command writes to
 * the configuration only after the match has succeeded, or at once with --clear. Parsing runs
 * apart from execution, and the configure functions bind the two together.
 */
#include "commands/org/org_commands.h"

#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/core/session.h"
#include "platform/trim.h"

namespace vantrel::commands::org {

namespace {

// The memberships through the Invocation's lister, failures as account read errors.
Result<std::vector<core::Organization>> listMemberships(core::Env& env, const core::Session& session) {
  if (!env.inv.OrganizationLister) return ErrorPtr(core::accountReaderUnavailable(env.id));
  auto memberships = env.inv.OrganizationLister->List(env.context, session.origin, session.token);
  if (!memberships) return ErrorPtr(core::mapAccountReadError(env.id, memberships.error()));
  return memberships;
}

Status runOrganizationList(const core::NoOptions&, core::Env& env) {
  auto session = core::runnerReadSession(env);
  if (!session) return session.error();
  auto memberships = listMemberships(env, *session);
  if (!memberships) return memberships.error();
  auto requested = core::requestedOrganization(env);
  if (!requested) return requested.error();

  std::vector<output::Warning> warnings;
  std::optional<std::string> selectedID;  // nullopt: select the service's default
  bool selectNone = false;
  // Three outcomes follow: a match selects that id, an unmatched flag fails the command, and an
  // unmatched stored value just warns. The last must not fail, since this list is where the user
  // finds a replacement.
  if (!requested->text.empty()) {
    auto match = core::matchOrganization(env.id, *memberships, requested->text);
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
    // With organizations A (default) and B, a request for B marks B alone, no request marks A, and
    // a stored value that matches neither marks none, not even the default.
    row["selected"] = selectNone ? false : selectedID ? org.ID == *selectedID : org.Default;
    rows.push_back(std::move(row));
  }
  json::Value data = json::sortedObject(
      {{"profile", session->profile}, {"origin", session->origin}, {"organizations", std::move(rows)}});
  return core::writeSuccess(env.out, env.id, std::move(data), std::move(warnings));
}

Status runOrganizationUse(const OrganizationUseOptions& o, core::Env& env) {
  auto repo = core::requireConfig(env.id, env.inv);
  if (!repo) return repo.error();

  // Clearing returns before a session is opened or memberships are read, so it does not depend on
  // the service.
  if (o.clear) {
    auto profile = core::lookupProfile(env.sessions, env.id, env.globals.profile);
    if (!profile) return core::mapCommandError(env.id, profile.error());
    if (Status err = (*repo)->setOrganization(profile->Name, "")) return core::mapCommandError(env.id, err);
    return core::writeSuccess(env.out, env.id,
                              json::sortedObject({{"profile", profile->Name}, {"organization", nullptr}}));
  }

  auto session = core::runnerReadSession(env);
  if (!session) return session.error();
  auto memberships = listMemberships(env, *session);
  if (!memberships) return memberships.error();
  auto match = core::matchOrganization(env.id, *memberships, o.organization);
  if (!match) return match.error();
  // The matched id is stored rather than the text typed, so the profile holds the same value
  // whether the user gave an id or a name. Status tests true when it holds an error.
  if (Status err = (*repo)->setOrganization(session->profile, match->ID)) return core::mapCommandError(env.id, err);
  return core::writeSuccess(env.out, env.id,
                            json::sortedObject({{"profile", session->profile}, {"organization", toJson(*match)}}));
}

}  // namespace

Result<OrganizationUseOptions> parseOrganizationUse(const core::Flags& flags) {
  const bool clear = flags.boolean("clear");
  // Equal values mean a wrong call: --clear with an argument gives true == true, and neither gives
  // false == false. Past this line, a missing --clear guarantees that args()[0] exists.
  if (clear == !flags.args().empty()) return flags.usage("pass either an organization id or name, or --clear");
  return OrganizationUseOptions{clear, clear ? std::string() : std::string(platform::trimSpace(flags.args()[0]))};
}

void configureOrganizationList(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runOrganizationList);
}

void configureOrganizationUse(core::Leaf& leaf) {
  cli::Command& cmd = leaf.command();
  cmd.use = "use <id|name>";
  // At most one argument, not exactly one, because --clear comes without any; parseOrganizationUse
  // enforces the rest.
  cmd.argsRule = cli::ArgsRule::AtMost;
  cmd.argsCount = 1;
  core::addProfileFlag(leaf.flags());
  leaf.flags().addBool("clear", false, "remove the stored organization so the default organization is used");
  leaf.bind(parseOrganizationUse, runOrganizationUse);
}

}  // namespace vantrel::commands::org
