/*
 * Implements listing, reading, creating, updating, deleting and testing S3 caches, each as a parse
 * step that checks flags and a run step that talks to the service. The parse steps open no session
 * and read no secret key; they record where the key comes from, and the run step fetches it. An
 * update starts from the settings the cache has now and lays the given flags over them, while a
 * create or an unsaved test starts from an almost empty connection. Results are written as the
 * session data with the command's own fields added.
 */
#include "commands/cache/cache_commands.h"

#include <algorithm>

#include "api/redact.h"
#include "commands/cache/cache_errors.h"
#include "commands/cache/http_cache.h"
#include "commands/cache/recreate_flow.h"
#include "commands/core/confirmations.h"
#include "commands/core/mutation_input.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/core/setting_flags.h"

namespace vantrel::commands::cache {

namespace {

// The connection flags, in the order they are registered; any one given is a change.
constexpr std::string_view kConnectionFlags[] = {"server-address",   "insecure",      "bucket",     "region",
                                                 "path-prefix",      "shared",        "path-style", "access-key-id",
                                                 "secret-key-stdin", "secret-key-env"};
// The connection flags plus new-name, so that a rename alone is a valid update. A new connection
// flag belongs in both lists: here to count as a change, above to be refused next to a saved cache
// in a test.
constexpr std::string_view kUpdateFlags[] = {"new-name",      "server-address",   "insecure",      "bucket",
                                             "region",        "path-prefix",      "shared",        "path-style",
                                             "access-key-id", "secret-key-stdin", "secret-key-env"};

// Names the error kind and code that ask for a recreation, and the text that tells the user to
// repeat with --yes. It is handed to sendConfirmingRecreate by runCacheUpdate.
constexpr RecreateRequest kRecreate{
    kCacheErrorKind, "CACHE_RECREATE_REQUIRED",
    "this change recreates the VMs of active runners using the cache; unknown runners keep the previous settings "
    "until edited or recreated; repeat with --yes to confirm"};

// Renders through the field list shared with runCacheList, so a cache looks the same in each
// command's output.
json::Value cacheValue(const SafeCache& c) { return json::toValue(c, kSafeCacheFields); }

// The secret key is deliberately not among the four: it is never part of the connection at parse
// time and is added by the run steps.
bool fourRequired(const CacheConnection& c) {
  return !c.ServerAddress.empty() && !c.BucketName.empty() && !c.BucketLocation.empty() && !c.AccessKeyID.empty();
}

// The settings a cache has now, to be sent again with what the flags change.
CacheConnection connectionOf(const SafeCache& c) {
  // Filled by position, so the order must follow the members of CacheConnection. The last one, the
  // secret key, starts absent and is set by runCacheUpdate if a key was given.
  return {c.ServerAddress, c.Insecure,  c.BucketName,  c.BucketLocation, c.PathPrefix,
          c.Shared,        c.PathStyle, c.AccessKeyID, std::nullopt};
}

// Registers both ways to name a cache with empty defaults; an empty text counts as not given where
// parseCacheTest and runCacheDelete look at them.
void addSelectorFlags(cli::FlagSet& flags) {
  flags.addString("id", "", "cache id");
  flags.addString("name", "", "cache name; resolving it needs runners:read");
  core::addProfileFlag(flags);
}

// Shared by create, update and test. The defaults named in the help apply to a create, so the
// flags themselves stay empty and an update can tell an omitted setting from a chosen one.
void addConnectionFlags(cli::FlagSet& flags) {
  flags.addString("server-address", "",
                  "S3 server host[:port] without scheme, for example fsn1.your-objectstorage.com");
  flags.addBool("insecure", false, "use plain HTTP instead of HTTPS");
  flags.addString("bucket", "", "bucket name");
  flags.addString("region", "", "bucket region, for example fsn1 or eu-central-1");
  flags.addString("path-prefix", "", "optional object path prefix inside the bucket");
  flags.addString("shared", "", "share the cache between runners: on|off (default on for create)").candidates = {"on",
                                                                                                                 "off"};
  flags.addString("path-style", "", "addressing style: auto|path|virtual (default auto for create)").candidates = {
      "auto", "path", "virtual"};
  flags.addString("access-key-id", "", "S3 access key ID");
  flags.addBool("secret-key-stdin", false, "read the S3 secret key from stdin");
  flags.addString("secret-key-env", "", "environment variable containing the S3 secret key");
}

// The connection of a create or an unsaved test: sharing on, everything else empty, the flags
// applied, and the four settings every connection needs.
Result<CacheConnection> newConnection(const core::Flags& flags, const char* missing) {
  CacheConnection c;
  // Set before the flags are applied, so that --shared off still wins.
  c.Shared = true;
  if (Status s = applyCacheConnectionFlags(flags.id(), readCacheConnectionFlags(flags), c); s) return s;
  // Checked after the flags are applied, on the finished connection, so a flag given with empty
  // text is treated like a missing one.
  if (!fourRequired(c)) return ErrorPtr(flags.usage(missing));
  return c;
}

}  // namespace

// Checks the name before the connection, so a line lacking both reports the name. The key's source
// is kept in the options and the key itself is read in runCacheCreate.
Result<CacheCreateOptions> parseCacheCreate(const core::Flags& flags) {
  const std::string& name = flags.text("name");
  if (!core::validMutationText(name)) return ErrorPtr(flags.usage("a non-empty --name is required"));
  auto connection = newConnection(flags, "--server-address, --bucket, --region and --access-key-id are required");
  if (!connection) return connection.error();
  return CacheCreateOptions{name, std::move(*connection), readCacheSecretFlags(flags)};
}

// Does not ask for the four required settings: what is left out here is filled from the stored
// cache in runCacheUpdate.
Result<CacheUpdateOptions> parseCacheUpdate(const core::Flags& flags) {
  auto selector = readCacheSelector(flags);
  if (!selector) return selector.error();
  // A selector with nothing to change is refused. --yes is not in the list, so it does not count
  // as a change either.
  if (!core::anyFlagChanged(flags, kUpdateFlags)) return ErrorPtr(flags.usage("at least one update flag is required"));
  CacheUpdateOptions o;
  o.selector = std::move(*selector);
  // Tests whether the flag was given rather than whether it has text, so an empty --new-name is an
  // error instead of being ignored.
  if (flags.given("new-name")) {
    if (!core::validMutationText(flags.text("new-name")))
      return ErrorPtr(flags.usage("--new-name must be non-empty single-line text"));
    o.newName = flags.text("new-name");
  }
  o.connection = readCacheConnectionFlags(flags);
  o.secret = readCacheSecretFlags(flags);
  o.yes = flags.boolean("yes");
  return o;
}

// Takes the confirmation flags as they are; runCacheDelete compares them once it knows the id.
Result<CacheDeleteOptions> parseCacheDelete(const core::Flags& flags) {
  auto selector = readCacheSelector(flags);
  if (!selector) return selector.error();
  return CacheDeleteOptions{std::move(*selector), flags.boolean("yes"), flags.text("confirm")};
}

// Produces one of two shapes: saved holds a selector, or it is absent and connection and secret
// describe an unsaved cache. runCacheTest chooses its path by saved alone.
Result<CacheTestOptions> parseCacheTest(const core::Flags& flags) {
  CacheTestOptions o;
  // Any non-empty --id or --name selects the saved form. With --id '' and no name, the line is
  // read as an unsaved test and needs the four connection settings.
  if (!flags.text("id").empty() || !flags.text("name").empty()) {
    auto selector = readCacheSelector(flags);
    if (!selector) return selector.error();
    // Mixing is refused rather than resolved: with --id and --bucket together, it would be unclear
    // whether the stored or the given bucket was tested.
    if (core::anyFlagChanged(flags, kConnectionFlags))
      return ErrorPtr(
          flags.usage("test a saved cache with --id or --name, or an unsaved one with connection flags, not both"));
    o.saved = std::move(*selector);
    return o;
  }
  auto connection = newConnection(flags,
                                  "--id, --name or --server-address, --bucket, --region and --access-key-id "
                                  "are required");
  if (!connection) return connection.error();
  o.connection = std::move(*connection);
  o.secret = readCacheSecretFlags(flags);
  return o;
}

// Needs no selector. The session is opened before the service is checked, so a session problem is
// reported first.
Status runCacheList(const core::NoOptions&, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerCaches) return unavailableCache(env.id);
  auto listed = env.inv.RunnerCaches->List(env.context, session->origin, session->token);
  if (!listed) return mapCacheError(env.id, listed.error());
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "caches", json::toValue(*listed, kSafeCacheFields));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

// The lookup by id or name is left to selectedCache, which returns the whole cache, so no further
// request is made here.
Status runCacheGet(const CacheSelector& s, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto cache = selectedCache(env, *session, s);
  if (!cache) return cache.error();
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "cache", cacheValue(*cache));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runCacheCreate(const CacheCreateOptions& o, core::Env& env) {
  // The key is read, and asked for if need be, before the configuration or the token.
  auto key = cacheSecret(env, o.secret, true);
  if (!key) return key.error();
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerCaches) return unavailableCache(env.id);
  // The options are const, so the connection is copied into the request and the key is put into
  // that copy alone.
  CacheRequest request{o.name, o.connection};
  request.Connection.SecretKey = std::move(*key);
  auto created = env.inv.RunnerCaches->Create(env.context, session->origin, session->token, request);
  if (!created) return mapCacheError(env.id, created.error());
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "cache", cacheValue(*created));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

// Reads the cache, overlays the flags and sends the complete result. With only --bucket given, the
// server address, region, access key id and the rest go back as they were read.
Status runCacheUpdate(const CacheUpdateOptions& o, core::Env& env) {
  // Without a secret flag no key is sent and the stored one stays.
  auto key = cacheSecret(env, o.secret, false);
  if (!key) return key.error();
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto current = selectedCache(env, *session, o.selector);
  if (!current) return current.error();

  // Without --new-name the current name is sent again, because the request always carries a name.
  CacheRequest request{o.newName.value_or(current->Name), connectionOf(*current)};
  // Applied over the stored connection, so flags win. This must come before the key is set, which
  // does not pass through these flags.
  if (Status s = applyCacheConnectionFlags(env.id, o.connection, request.Connection); s) return s;
  request.Connection.SecretKey = std::move(*key);

  // The helper gets three callbacks: one sends the update, one asks about the affected runners,
  // one maps errors. Keeping them separate leaves the confirmation sequence free of anything
  // specific to caches.
  auto updated = sendConfirmingRecreate<CacheUpdateResult>(
      env, o.yes, kRecreate,
      [&](bool recreate) {
        // The request is captured by reference and not changed here, so the content is the same
        // whether recreate is true or false; only that argument differs.
        return env.inv.RunnerCaches->Update(env.context, session->origin, session->token, current->ID, request,
                                            recreate);
      },
      // Asked about the cache by the name it has before the change.
      [&](const std::vector<CacheUsage>& runners) { return confirmCacheRecreate(env, current->Name, runners); },
      [&](const ErrorPtr& err) { return mapCacheError(env.id, err); });
  if (!updated) return updated.error();

  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "cache", cacheValue(updated->Cache));
  // Written even when empty, so the field can be relied on in the output. The paid effect on the
  // next line is added only when at least one runner was recreated.
  json::insertSorted(data, "recreatedRunners", json::toValue(updated->RecreatedRunners, kCacheUsageFields));
  if (!updated->RecreatedRunners.empty()) json::insertSorted(data, "paid_resource_effect", "recreate");
  return core::writeSuccess(env.out, env.id, std::move(data));
}

// Confirmation always precedes the delete request, but its place depends on the selector. Exactly
// one of the two confirm calls below runs, since they test opposite conditions on the same id.
Status runCacheDelete(const CacheDeleteOptions& o, core::Env& env) {
  // Takes the id as an argument because it comes either straight from the flags or from the name
  // lookup. The user confirms the id in both cases, not the name.
  auto confirm = [&](const std::string& id) {
    return core::requireDestructiveConfirmationOf(
        env, {.kind = "cache", .id = id, .echo = true, .yes = o.yes, .confirm = o.confirm});
  };
  // Given by id, it is confirmed before anything is read; by name, once the name is resolved.
  if (!o.selector.id.empty()) {
    if (Status s = confirm(o.selector.id); s) return s;
  }
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto id = selectedCacheID(env, *session, o.selector);
  if (!id) return id.error();
  // For a cache given by name, the id that was looked up is the one confirmed and then deleted, so
  // a changed name cannot redirect the delete in between.
  if (o.selector.id.empty()) {
    if (Status s = confirm(*id); s) return s;
  }
  if (Status s = env.inv.RunnerCaches->Delete(env.context, session->origin, session->token, *id); s)
    return mapCacheError(env.id, s);
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "cacheId", *id);
  json::insertSorted(data, "deleted", true);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

// Tests a saved cache by id or an unsaved connection with its key, then treats both results alike.
// A test that ran but did not succeed ends the command with an error, not with a success document.
Status runCacheTest(const CacheTestOptions& o, core::Env& env) {
  std::optional<std::string> key;
  // A saved cache is tested by id alone, so no key is read or asked for. For an unsaved one the
  // key comes before the session, as in runCacheCreate.
  if (!o.saved) {
    auto read = cacheSecret(env, o.secret, true);
    if (!read) return read.error();
    key = std::move(*read);
  }
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerCaches) return unavailableCache(env.id);

  // Wrapped in an optional because the two branches below fill it. Each branch assigns it or
  // returns, so it holds a Result when it is dereferenced.
  std::optional<Result<CacheTestResult>> tested;
  if (o.saved) {
    auto id = selectedCacheID(env, *session, *o.saved);
    if (!id) return id.error();
    tested = env.inv.RunnerCaches->TestSaved(env.context, session->origin, session->token, *id);
  } else {
    CacheConnection connection = o.connection;
    connection.SecretKey = key;
    tested = env.inv.RunnerCaches->Test(env.context, session->origin, session->token, connection);
  }
  // Two layers are unwrapped: one star gives the Result, which is false when the request itself
  // failed; two give the test result, which may still report an unsuccessful test.
  if (!*tested) return mapCacheError(env.id, tested->error());
  // The service's words may echo what it was given (the token, the key): scrubbed either way.
  CacheTestResult shown = **tested;
  // The cleaned message replaces the original in shown, so the error text, the error details and
  // the success output all use it.
  shown.Message = api::Redactor::forCommand(env.context).apply(shown.Message);

  // The full result goes into the error's details, so a script sees the same fields as after a
  // successful test, along with the validation exit code.
  if (!shown.Success) {
    json::Value details = json::Value::object();
    details["result"] = json::toValue(shown, kCacheTestResultFields);
    return std::make_shared<core::CliError>(exitcode::Validation, env.id, "validation", "CACHE_TEST_FAILED",
                                            shown.Message, std::move(details));
  }
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "result", json::toValue(shown, kCacheTestResultFields));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

void configureCacheList(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runCacheList);
}

void configureCacheGet(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  // Uses the selector reader itself as the parse step, since a get has no other options.
  leaf.bind(readCacheSelector, runCacheGet);
}

void configureCacheCreate(core::Leaf& leaf) {
  leaf.flags().addString("name", "", "cache name");
  core::addProfileFlag(leaf.flags());
  addConnectionFlags(leaf.flags());
  leaf.bind(parseCacheCreate, runCacheCreate);
}

void configureCacheUpdate(core::Leaf& leaf) {
  // The selector's --name finds the cache; the new name therefore needs a flag of its own,
  // --new-name.
  addSelectorFlags(leaf.flags());
  leaf.flags().addString("new-name", "", "rename the cache");
  addConnectionFlags(leaf.flags());
  leaf.flags().addBool(
      "yes", false,
      "confirm recreating the VMs of active runners that use the cache; required when the connection or sharing "
      "changes");
  leaf.bind(parseCacheUpdate, runCacheUpdate);
}

// Registers --yes and --confirm side by side; both are passed on together to the destructive
// confirmation.
void configureCacheDelete(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  leaf.flags().addBool("yes", false, "confirm the destructive operation");
  leaf.flags().addString("confirm", "", "cache id confirmation");
  leaf.bind(parseCacheDelete, runCacheDelete);
}

// Both flag groups are registered because the choice between a saved and an unsaved cache is made
// in parseCacheTest, not by separate commands.
void configureCacheTest(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  addConnectionFlags(leaf.flags());
  leaf.bind(parseCacheTest, runCacheTest);
}

}  // namespace vantrel::commands::cache
