#include "commands/config/profile_commands.h"

#include "commands/core/flags.h"
#include "commands/core/render.h"
#include "commands/core/session.h"
#include "platform/trim.h"

namespace vantrel::commands::config {

namespace {

json::Value profileData(const vantrel::config::Profile& p) {
  return json::sortedObject({{"profile", p.Name}, {"origin", p.Origin}});
}

Status runConfigSetAPI(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "config.set-api";
  auto repo = core::requireConfig(id, inv);
  if (!repo) return repo.error();
  std::string name = core::flagString(cmd, "profile");
  std::string url = core::flagString(cmd, "url");
  if (name.empty()) return core::usageErr(id, "--profile is required");
  if (Status err = (*repo)->setAPI(name, url)) return err;
  auto profile = core::lookupProfile(**repo, id, std::string(platform::trimSpace(name)));
  if (!profile) return profile.error();
  return core::writeSuccess(cmd.out(), id, profileData(*profile));
}

Status runConfigShow(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "config.show";
  auto repo = core::requireConfig(id, inv);
  if (!repo) return repo.error();
  auto profile = core::lookupProfile(**repo, id, core::flagString(cmd, "profile"));
  if (!profile) return profile.error();
  return core::writeSuccess(cmd.out(), id, profileData(*profile));
}

Status runConfigProfiles(cli::Command& cmd, const core::Invocation& inv, const std::string& id) {
  auto repo = core::requireConfig(id, inv);
  if (!repo) return repo.error();
  auto profiles = (*repo)->list();
  if (!profiles) return profiles.error();
  json::Value list = json::Value::array();
  for (const auto& p : *profiles) {
    json::Value row = json::Value::object();
    row["name"] = p.Name;
    row["origin"] = p.Origin;
    row["active"] = p.Active;
    list.push_back(std::move(row));
  }
  return core::writeSuccess(cmd.out(), id, json::sortedObject({{"profiles", std::move(list)}}));
}

Status runAuthUse(cli::Command& cmd, const core::Invocation& inv, const std::string& name) {
  const std::string id = "auth.use";
  auto repo = core::requireConfig(id, inv);
  if (!repo) return repo.error();
  if (Status err = (*repo)->use(name)) return err;
  auto active = (*repo)->show();
  if (!active) return active.error();
  return core::writeSuccess(cmd.out(), id, profileData(*active));
}

}  // namespace

void configureConfigSetAPI(cli::Command& leaf, const core::Invocation& inv) {
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runConfigSetAPI(cmd, inv); };
}

void configureConfigShow(cli::Command& leaf, const core::Invocation& inv) {
  leaf.localFlags().addString("profile", "", "configuration profile");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runConfigShow(cmd, inv); };
}

void configureConfigProfiles(cli::Command& leaf, const core::Invocation& inv) {
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) {
    return runConfigProfiles(cmd, inv, "config.profiles");
  };
}

void configureAuthProfiles(cli::Command& leaf, const core::Invocation& inv) {
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) {
    return runConfigProfiles(cmd, inv, "auth.profiles");
  };
}

void configureAuthUse(cli::Command& leaf, const core::Invocation& inv) {
  leaf.argsRule = cli::ArgsRule::Exact;
  leaf.argsCount = 1;
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>& args) { return runAuthUse(cmd, inv, args[0]); };
}

}  // namespace vantrel::commands::config
