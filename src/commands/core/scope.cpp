/*
 * Finds the organization a command works in and explains failures that come from it. scopedSession
 * opens the session, gets the wanted text from requestedOrganization and passes it to
 * resolveOrganization, which lists the memberships and lets matchOrganization choose. The
 * resulting scope goes into env.context. applyOrganizationError later reads the state of that same
 * scope, so it must be given the context that scopedSession updated.
 */
#include "commands/core/scope.h"

#include "commands/core/bind.h"
#include "config/profile.h"
#include "platform/text.h"
#include "platform/trim.h"

namespace vantrel::commands::core {

namespace {

CliErrorPtr notFoundErr(const std::string& id, const std::string& label) {
  return std::make_shared<CliError>(
      exitcode::NotFound, id, "not_found", "ORGANIZATION_NOT_FOUND",
      "organization " + cli::quote(label) + " was not found among your memberships; run `vantrel org list`");
}

// Expects at least one hit, which matchOrganization checks before calling. A single hit is copied
// out, so the result does not depend on the membership list; several hits are an error, never a
// silent first choice.
Result<Organization> pick(const std::string& id, const std::vector<const Organization*>& hits,
                          const std::string& requested) {
  if (hits.size() == 1) return *hits.front();
  std::string ids;
  json::Value list = json::Value::array();
  for (const Organization* o : hits) {
    // Ids 7 and 12 become "7, 12" in the message and an array of two strings in the details.
    ids += (ids.empty() ? "" : ", ") + o->ID;
    list.push_back(o->ID);
  }
  return ErrorPtr(std::make_shared<CliError>(
      exitcode::Usage, id, "usage", "ORGANIZATION_AMBIGUOUS",
      "organization name " + cli::quote(requested) + " matches several organizations; use one of the ids " + ids,
      json::sortedObject({{"ids", std::move(list)}})));
}

}  // namespace

Result<RequestedOrganization> requestedOrganization(Env& env) {
  // A given --org wins before any configuration is read here. A blank one is an error and does not
  // fall back to the profile.
  if (env.globals.organization) {
    std::string text(platform::trimSpace(*env.globals.organization));
    if (text.empty()) return ErrorPtr(usageErr(env.id, "--org must not be empty"));
    return RequestedOrganization{text, true};
  }
  auto repo = requireConfig(env.id, env.inv);
  if (!repo) return repo.error();
  auto profile = lookupProfile(env.sessions, env.id, env.globals.profile);
  if (!profile) return ErrorPtr(mapCommandError(env.id, profile.error()));
  return RequestedOrganization{profile->Organization, false};
}

// The passes run from strict to loose, and the first with a hit decides. An id therefore beats a
// name with the same text. With organizations "Dev" and "dev", asking for "dev" finds the second
// by exact name, while "DEV" reaches the case-insensitive pass, matches both and is ambiguous.
Result<Organization> matchOrganization(const std::string& id, const std::vector<Organization>& memberships,
                                       const std::string& requested) {
  for (const auto& m : memberships)
    if (m.ID == requested) return m;
  // These pointers refer into memberships and are used only until pick returns its copy.
  std::vector<const Organization*> exact, folded;
  for (const auto& m : memberships)
    if (m.Name == requested) exact.push_back(&m);
  if (!exact.empty()) return pick(id, exact, requested);
  for (const auto& m : memberships)
    if (platform::equalFold(m.Name, requested)) folded.push_back(&m);
  if (!folded.empty()) return pick(id, folded, requested);
  return ErrorPtr(notFoundErr(id, requested));
}

Result<std::shared_ptr<api::OrganizationScope>> resolveOrganization(const Context& ctx, const std::string& id,
                                                                    const std::string& origin, const std::string& token,
                                                                    const Invocation& inv,
                                                                    const std::string& requested) {
  if (!inv.OrganizationLister) return ErrorPtr(configErr(id, "organization lister is unavailable"));
  auto memberships = inv.OrganizationLister->List(ctx, origin, token);
  if (!memberships) {
    const Error* coded = firstWithExitCode(memberships.error());
    if (coded && *coded->exitCode() == exitcode::Authorization) {
      // A token that may not list memberships can still name an organization by id. The id is then
      // taken without a membership check, and the scope is given no name or role. Other listing
      // failures are reported even when an id was passed.
      if (config::validOrganizationID(requested)) return std::make_shared<api::OrganizationScope>(requested);
      return ErrorPtr(std::make_shared<CliError>(
          exitcode::Authorization, id, "authorization", "FORBIDDEN",
          "resolving an organization name needs a token with profile:read; pass the organization id instead"));
    }
    return ErrorPtr(mapAccountReadError(id, memberships.error()));
  }
  auto match = matchOrganization(id, *memberships, requested);
  if (!match) return match.error();
  return std::make_shared<api::OrganizationScope>(match->ID, match->Name, match->Role);
}

// The session comes first because listing memberships needs its origin and token. On an error,
// this function has not put a scope into env.context.
Result<Session> scopedSession(Env& env) {
  auto session = runnerReadSession(env);
  if (!session) return session.error();
  auto requested = requestedOrganization(env);
  if (!requested) return requested.error();
  // A profile that stores no organization is not an error: the command goes on without a scope.
  if (requested->text.empty()) return session;
  auto scope = resolveOrganization(env.context, env.id, session->origin, session->token, env.inv, requested->text);
  if (!scope) return scope.error();
  // Replaces the context inside env, so a copy of the context taken before this call lacks the
  // scope.
  env.context = api::withOrganization(env.context, *scope);
  return session;
}

CliErrorPtr accountReaderUnavailable(const std::string& id) { return configErr(id, "account reader is unavailable"); }

CliErrorPtr mapAccountReadError(const std::string& id, const ErrorPtr& err) {
  const Error* coded = firstWithExitCode(err);
  if (coded == nullptr) return accountReaderUnavailable(id);
  int exit = *coded->exitCode();
  if (exit == exitcode::Compatibility) {
    return std::make_shared<CliError>(exitcode::Compatibility, id, "compatibility", "INCOMPATIBLE_RESPONSE",
                                      "account response is incompatible");
  }
  return cliErrorFromCause(id, exit, err);
}

// Without a scope or an error, err passes through. A denied permission is tested first and
// rewrites the shared err in place; a scope not found yields a new error that keeps only the
// command id.
CliErrorPtr applyOrganizationError(const Context& ctx, CliErrorPtr err) {
  const auto& scope = ctx.scope();
  if (!scope || !err) return err;
  // A scope made from an id alone has no name to show, so the id stands in.
  const std::string label = scope->name.empty() ? scope->id : scope->name;
  if (scope->permissionDenied()) {
    err->exit = exitcode::Authorization;
    err->typ = "authorization";
    err->code = "ORGANIZATION_PERMISSION_DENIED";
    err->setMessage(scope->role.empty() ? "your role in organization " + cli::quote(label) + " does not allow this"
                                        : "your role in organization " + cli::quote(label) + " is " + scope->role +
                                              ", which does not allow this; ask an owner for more access");
    return err;
  }
  if (scope->notFound()) return notFoundErr(err->command, label);
  return err;
}

}  // namespace vantrel::commands::core
