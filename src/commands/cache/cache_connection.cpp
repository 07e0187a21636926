/*
 * Takes the S3 connection flags from the command line to a CacheConnection in two steps and words
 * the question asked before runner VMs are recreated. Reading only records which flags were given
 * and checks no value; applying checks the values and writes them into the connection passed in. A
 * flag that was not given stays an empty optional and leaves its field alone, which lets an update
 * change one setting. Applying stops at the first refusal with earlier fields already written, so
 * after an error the connection must not be used.
 */
#include "commands/cache/cache_connection.h"

#include "commands/core/errors.h"
#include "commands/core/mutation_input.h"
#include "commands/core/questions.h"

namespace vantrel::commands::cache {

namespace {

std::optional<std::string> givenText(const core::Flags& flags, const char* name) {
  if (!flags.given(name)) return std::nullopt;
  return flags.text(name);
}

}  // namespace

CacheConnectionFlags readCacheConnectionFlags(const core::Flags& flags) {
  CacheConnectionFlags f;
  f.serverAddress = givenText(flags, "server-address");
  f.bucket = givenText(flags, "bucket");
  f.region = givenText(flags, "region");
  f.accessKeyID = givenText(flags, "access-key-id");
  // An explicit false is kept apart from a flag not given, so it can switch off a true that the
  // connection already holds.
  if (flags.given("insecure")) f.insecure = flags.boolean("insecure");
  f.pathPrefix = givenText(flags, "path-prefix");
  f.shared = givenText(flags, "shared");
  f.pathStyle = givenText(flags, "path-style");
  return f;
}

Status applyCacheConnectionFlags(const std::string& id, const CacheConnectionFlags& flags,
                                 CacheConnection& connection) {
  // The rows hold references into the flags and the caller's connection, so assigning to a row's
  // field changes the connection itself. Rows are checked in this order: with a bad address and a
  // bad bucket, only the address is reported.
  const struct {
    const char* flag;
    const std::optional<std::string>& value;
    std::string& field;
  } texts[] = {{"server-address", flags.serverAddress, connection.ServerAddress},
               {"bucket", flags.bucket, connection.BucketName},
               {"region", flags.region, connection.BucketLocation},
               {"access-key-id", flags.accessKeyID, connection.AccessKeyID}};
  for (const auto& t : texts) {
    if (!t.value) continue;
    if (!core::validMutationText(*t.value))
      return core::usageErr(id, std::string("--") + t.flag + " must be non-empty single-line text");
    t.field = *t.value;
  }
  // Tests the connection's address, not the flag, so a starting address with a scheme is refused
  // even when --server-address was not given.
  if (connection.ServerAddress.find("://") != std::string::npos)
    return core::usageErr(id, "--server-address takes host[:port] without a scheme; use --insecure for plain HTTP");
  if (flags.insecure) connection.Insecure = *flags.insecure;
  if (flags.pathPrefix) {
    // Empty is handled before the text check because for this flag it is a request to remove the
    // prefix, not a bad value.
    if (flags.pathPrefix->empty()) {
      connection.PathPrefix.reset();
    } else if (!core::validMutationText(*flags.pathPrefix)) {
      return core::usageErr(id, "--path-prefix must be single-line text");
    } else {
      connection.PathPrefix = *flags.pathPrefix;
    }
  }
  if (flags.shared) {
    if (*flags.shared != "on" && *flags.shared != "off") return core::usageErr(id, "--shared must be on or off");
    connection.Shared = *flags.shared == "on";
  }
  if (flags.pathStyle) {
    // Three choices fit one optional bool: auto clears it, path stores true and virtual stores
    // false.
    if (*flags.pathStyle == "auto") {
      connection.PathStyle.reset();
    } else if (*flags.pathStyle == "path" || *flags.pathStyle == "virtual") {
      connection.PathStyle = *flags.pathStyle == "path";
    } else {
      return core::usageErr(id, "--path-style must be auto, path or virtual");
    }
  }
  return nullptr;
}

std::string cacheRunnerNames(const std::vector<CacheUsage>& runners) {
  std::string out;
  for (const CacheUsage& r : runners) {
    if (!out.empty()) out += ", ";
    out += r.Name;
    // An absent Recreate does not equal false, so only an explicit false gets the suffix: a
    // (absent) and b (false) give "a, b (unknown, not recreated)".
    if (r.Recreate == false) out += " (unknown, not recreated)";
  }
  return out;
}

bool confirmCacheRecreate(core::Env& env, const std::string& name, const std::vector<CacheUsage>& runners) {
  core::Questions questions(env);
  // Being unable to ask returns the same false as a refusal, so the caller cannot tell the two
  // apart.
  if (!questions.mayPrompt()) return false;
  const std::string question = "This change to cache " + name +
                               " recreates the VMs of active runners and leaves unknown runners on the previous "
                               "settings until they are edited or recreated: " +
                               cacheRunnerNames(runners) + ". Continue?";
  return questions.yesNo(question) == core::Questions::Answer::Yes;
}

}  // namespace vantrel::commands::cache
