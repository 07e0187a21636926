// The typed decoders of the service's answers and of release manifests, all on the same
// document. A record that decodes is written in its JSON form, and that form decodes to the
// same record.
#include <optional>
#include <string>
#include <vector>

#include "auth/login_wire.h"
#include "auth/verifier.h"
#include "commands/account/account_records.h"
#include "commands/autoscaling/scaling_records.h"
#include "commands/cache/cache_records.h"
#include "commands/core/scope.h"
#include "commands/external_runner/external_runner_records.h"
#include "commands/metrics/metrics_records.h"
#include "commands/product/product_records.h"
#include "commands/provider/provider_records.h"
#include "commands/runner/runner_monitoring_records.h"
#include "commands/runner/runner_mutation_records.h"
#include "commands/runner/runner_records.h"
#include "commands/schedule/schedule_records.h"
#include "fuzz_input.h"
#include "platform/json_reader.h"
#include "selfupdate/release.h"

namespace {

using namespace vantrel;
using json::JsonRef;

// The call to toJson depends on T, so it is also looked up in T's own namespace when the template
// is instantiated. That is how it reaches the toJson of Catalogue, which is declared further down.
template <class T>
json::Value written(const T& record) {
  return toJson(record);
}
// Chosen over the overload above for a decoder that returns a vector, because it is the more
// specialized template. Starting from array() means an empty list is still written as an array.
template <class T>
json::Value written(const std::vector<T>& list) {
  json::Value out = json::Value::array();
  for (const T& record : list) out.push_back(toJson(record));
  return out;
}

// The two readings are compared as encoded text, so a record type needs a toJson but no
// operator==, and a member that toJson leaves out takes no part in the comparison. The decoder
// runs twice and has to return something that tests as a bool and dereferences to the record. Both
// requirements report the same text, so `what` names the kind of record, not the step that failed.
template <class Decode>
void roundTrips(JsonRef v, Decode decode, const char* what) {
  auto first = decode(v);
  // One document is offered to many decoders, so a refusal here is an ordinary outcome and not a
  // finding.
  if (!first) return;
  const std::string text = json::encode(written(*first));
  auto doc = json::Document::parse(text);
  fuzz::require(bool(doc), what);
  auto second = decode(doc->root());
  fuzz::require(second && json::encode(written(*second)) == text, what);
}

// The product catalogue's answer: the products under "products".
struct Catalogue {
  std::vector<vantrel::commands::product::SafeProduct> products;
};
// A bare vector would be written as an array, while the answer keeps its list under a key. The
// wrapper puts the key back, so the second decode gets the shape the first one read.
json::Value toJson(const Catalogue& c) { return {{"products", written(c.products)}}; }
// Adapts productsFromWire to what roundTrips expects. The reason for a refusal is dropped, since
// roundTrips looks only at whether there is a value.
std::optional<Catalogue> decodeCatalogue(JsonRef v) {
  auto products = vantrel::commands::product::productsFromWire(v);
  if (!products) return std::nullopt;
  return Catalogue{std::move(*products)};
}

// A change's answer read with fewer keys required reads the same, and the result written back
// with the members it has reads as the same result.
void mutationResult(JsonRef v) {
  namespace runner = vantrel::commands::runner;
  // Both readings take the same value and differ only in the key set they demand, so any
  // difference between their results comes from that set.
  auto strict = runner::decodeRunnerMutation(v, runner::kRunnerIDStateKeys);
  auto loose = runner::decodeRunnerMutation(v, runner::kRunnerIDKey);
  (void)runner::decodeRunnerMutation(v, runner::kRunnerIDWarningKeys);
  if (!loose) {
    // The implication runs one way: an answer with the id but without the other demanded keys may
    // pass the loose reading and fail the strict one.
    fuzz::require(!strict, "a change's answer read with more keys required reads only when it reads with fewer");
    return;
  }
  fuzz::require(runner::validRunnerID(loose->RunnerID), "a change's result names a valid runner id");
  if (strict) {
    fuzz::require(strict->RunnerID == loose->RunnerID && strict->Name == loose->Name && strict->State == loose->State &&
                      strict->Warning == loose->Warning,
                  "a change's answer reads the same whatever keys are required");
  }
  // Built by hand from the loose reading, the one that accepts more answers, so results with
  // members missing are written back too.
  json::Value back = {{"runnerId", loose->RunnerID}, {"name", loose->Name}};
  // An empty State is left out instead of being written as an empty string; the comparison below
  // then expects the missing key to read as an empty State again.
  if (!loose->State.empty()) back["state"] = loose->State;
  // The warning key is written even when there is no warning, with an empty value, because the
  // result is reread with kRunnerIDWarningKeys. That reading has to give an absent Warning again.
  back["warning"] = loose->Warning ? json::Value(*loose->Warning) : json::Value();
  auto doc = json::Document::parse(json::encode(back));
  fuzz::require(bool(doc), "a change's result reads back the same");
  auto again = runner::decodeRunnerMutation(doc->root(), runner::kRunnerIDWarningKeys);
  fuzz::require(again && again->RunnerID == loose->RunnerID && again->Name == loose->Name &&
                    again->State == loose->State && again->Warning == loose->Warning,
                "a change's result reads back the same");
}

// Takes the raw text, since decodeManifest does its own parsing. A manifest that decodes is then
// asked for the asset of the running platform and for a fixed one, so one lookup is the same on
// whatever machine the fuzzer runs.
void manifest(std::string_view text) {
  auto m = selfupdate::decodeManifest(text);
  if (!m) return;
  (void)m->Asset(selfupdate::PlatformKey());
  (void)m->Asset("windows_amd64");
  // Compare is reached only with a version that IsRelease has accepted.
  if (selfupdate::IsRelease(m->Version)) (void)selfupdate::Compare(m->Version, "1.10.0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace runner = vantrel::commands::runner;
  namespace core = vantrel::commands::core;
  namespace account = vantrel::commands::account;
  namespace autoscaling = vantrel::commands::autoscaling;
  namespace cache = vantrel::commands::cache;
  namespace external = vantrel::commands::external_runner;
  namespace metrics = vantrel::commands::metrics;
  namespace schedule = vantrel::commands::schedule;
  namespace product = vantrel::commands::product;
  namespace provider = vantrel::commands::provider;
  const std::string_view text = fuzz::textOf(data, size);
  // This call and the two after it take text, not a parsed document, so they come before the parse
  // and also see input that Document::parse refuses.
  manifest(text);
  (void)runner::decodeRunner(std::string(text));
  (void)runner::decodeProviderHetznerSSHKeys(std::string(text));
  // The decoders below share this one document, and root refers to it, so it has to stay in scope
  // until the end of the function.
  auto doc = json::Document::parse(text);
  if (!doc) return 0;
  const JsonRef root = doc->root();

  // Decoders passed to roundTrips must have a written form; those called with a discarded result
  // are only run for crashes and sanitizer reports.
  roundTrips(root, runner::runnerFromWire, "a runner reads back the same");
  (void)runner::runnerListFromWire(root);
  (void)runner::runnerSSHKeysFromWire(root);
  (void)runner::providerSSHKeysFromWire(root);
  (void)runner::monitoringBatchFromWire(root, root.find("range").text());
  // The lambda binds the field table, because roundTrips hands its decoder nothing but the
  // JsonRef.
  roundTrips(
      root, [](JsonRef v) { return json::decoded(v, core::kOrganizationFields); },
      "an organization reads back the same");
  (void)json::decodedList(root, core::kOrganizationFields);
  roundTrips(root, account::subscriptionFromWire, "a subscription reads back the same");
  (void)account::plansFromWire(root);
  (void)auth::decodeIdentity(root, true);
  (void)auth::safeIdentityFromWire(root);
  roundTrips(root, external::decodeExternalRunner, "an external runner reads back the same");
  (void)external::decodeInstallLink(root);
  (void)external::decodeDeleteAnswer(root, "7");
  (void)cache::decodeCacheUsages(root);
  (void)json::decoded(root, cache::kSafeCacheFields);
  (void)json::decoded(root, cache::kCacheUpdateResultFields);
  (void)json::decoded(root, cache::kCacheTestResultFields);
  (void)json::decoded(root, metrics::kMetricsConnectionFields);
  (void)json::decoded(root, metrics::kUpdateResultFields);
  (void)json::decoded(root, metrics::kDeleteResultFields);
  // A policy is decoded relative to an anchor, so the same document is tried with an external
  // runner and with one that has a platform. The lambda captures the anchor, which gives both
  // readings of a round trip the same one.
  for (const autoscaling::ScalingAnchorRef& anchor :
       {autoscaling::ScalingAnchorRef{.RunnerID = "7", .External = true},
        autoscaling::ScalingAnchorRef{.RunnerID = "42", .Platform = "GITLAB"}}) {
    roundTrips(
        root, [&](JsonRef v) { return autoscaling::decodeScalingPolicy(v, anchor); },
        "a scaling policy reads back the same");
  }
  (void)autoscaling::decodeScalingRule(root);
  roundTrips(root, autoscaling::decodeScalingEvent, "a scaling event reads back the same");
  roundTrips(root, schedule::decodeRunnerSchedule, "a schedule reads back the same");
  roundTrips(root, product::decodeProduct, "a product reads back the same");
  roundTrips(root, decodeCatalogue, "a catalogue reads back the same");
  roundTrips(root, provider::hetznerTokensFromWire, "saved Hetzner tokens read back the same");
  roundTrips(root, provider::digitalOceanConnectionsFromWire, "DigitalOcean connections read back the same");
  roundTrips(root, provider::savedCredentialSSHKeysFromWire, "a saved credential's SSH keys read back the same");
  mutationResult(root);
  // decodeRecord fills a record supplied by the caller, so each answer type gets a fresh one.
  auth::wire::SessionAnswer session;
  (void)json::decodeRecord(root, auth::wire::kSessionAnswerFields, session);
  auth::wire::TokenAnswer token;
  (void)json::decodeRecord(root, auth::wire::kTokenAnswerFields, token);
  return 0;
}
