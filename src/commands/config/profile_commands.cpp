/*
 * Shows and changes the locally stored profiles. Each run step first gets the configuration
 * repository through requireConfig and stops with its error, then does its work and renders the
 * result with writeSuccess. The steps that store something read the profile back afterwards, so
 * the output shows the stored state and not the typed input. The configure functions at the end
 * bind the steps to their leaves.
 */
#include "commands/config/profile_commands.h"

#include "commands/core/render.h"
#include "commands/core/session.h"
#include "platform/trim.h"

namespace vantrel::commands::config {

namespace {

json::Value profileData(const vantrel::config::Profile& p) {
  return json::sortedObject({{"profile", p.Name}, {"origin", p.Origin}});
}

Status runConfigSetAPI(const SetAPIOptions& o, core::Env& env) {
  auto repo = core::requireConfig(env.id, env.inv);
  if (!repo) return repo.error();
  if (o.profile.empty()) return core::usageErr(env.id, "--profile is required");
  // setAPI gets the name as typed, while the lookup after it uses the trimmed one: " dev " is
  // looked up as "dev".
  if (Status err = (*repo)->setAPI(o.profile, o.url)) return err;
  // Read again: the profile as just stored.
  auto profile = core::lookupProfile(**repo, env.id, std::string(platform::trimSpace(o.profile)));
  if (!profile) return profile.error();
  return core::writeSuccess(env.out, env.id, profileData(*profile));
}

Status runConfigShow(const core::NoOptions&, core::Env& env) {
  auto repo = core::requireConfig(env.id, env.inv);
  if (!repo) return repo.error();
  // The repository above only serves as a check here; the lookup goes through env.sessions, the
  // command's one configuration read.
  auto profile = core::lookupProfile(env.sessions, env.id, env.globals.profile);
  if (!profile) return profile.error();
  return core::writeSuccess(env.out, env.id, profileData(*profile));
}

// `config profiles` and `auth profiles`.
Status runProfiles(const core::NoOptions&, core::Env& env) {
  auto repo = core::requireConfig(env.id, env.inv);
  if (!repo) return repo.error();
  auto profiles = (*repo)->list();
  if (!profiles) return profiles.error();
  // Starts as an array, so a configuration without profiles still gives an empty `profiles` list
  // and not a null.
  json::Value list = json::Value::array();
  for (const auto& p : *profiles) {
    json::Value row = json::Value::object();
    row["name"] = p.Name;
    row["origin"] = p.Origin;
    row["active"] = p.Active;
    list.push_back(std::move(row));
  }
  return core::writeSuccess(env.out, env.id, json::sortedObject({{"profiles", std::move(list)}}));
}

Status runAuthUse(const AuthUseOptions& o, core::Env& env) {
  auto repo = core::requireConfig(env.id, env.inv);
  if (!repo) return repo.error();
  if (Status err = (*repo)->use(o.profile)) return err;
  auto active = (*repo)->show();
  if (!active) return active.error();
  return core::writeSuccess(env.out, env.id, profileData(*active));
}

}  // namespace

Result<SetAPIOptions> parseConfigSetAPI(const core::Flags& flags) {
  return SetAPIOptions{flags.globals().profile, flags.text("url")};
}

// Indexing without a check relies on configureAuthUse, which demands exactly one argument. Code
// that calls this step directly has to supply one too.
Result<AuthUseOptions> parseAuthUse(const core::Flags& flags) { return AuthUseOptions{flags.args()[0]}; }

void configureConfigSetAPI(core::Leaf& leaf) { leaf.bind(parseConfigSetAPI, runConfigSetAPI); }

void configureConfigShow(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runConfigShow);
}

void configureConfigProfiles(core::Leaf& leaf) { leaf.bind(core::noOptions, runProfiles); }

void configureAuthProfiles(core::Leaf& leaf) { leaf.bind(core::noOptions, runProfiles); }

void configureAuthUse(core::Leaf& leaf) {
  leaf.command().argsRule = cli::ArgsRule::Exact;
  leaf.command().argsCount = 1;
  leaf.bind(parseAuthUse, runAuthUse);
}

}  // namespace vantrel::commands::config
