// The typed decoders of the service's answers and of release manifests, all on the same
// document. A record that decodes is written in its JSON form, and that form decodes to the
// same record.
#include <string>

#include "auth/login_wire.h"
#include "auth/verifier.h"
#include "commands/account/account_records.h"
#include "commands/autoscaling/scaling_records.h"
#include "commands/cache/cache_records.h"
#include "commands/core/scope.h"
#include "commands/external_runner/external_runner_records.h"
#include "commands/metrics/metrics_records.h"
#include "commands/runner/runner_monitoring_records.h"
#include "commands/runner/runner_records.h"
#include "fuzz_input.h"
#include "platform/json_reader.h"
#include "selfupdate/release.h"

namespace {

using namespace vantrel;
using json::JsonRef;

template <class Decode>
void roundTrips(JsonRef v, Decode decode, const char* what) {
  auto first = decode(v);
  if (!first) return;
  const std::string written = json::encode(toJson(*first));
  auto doc = json::Document::parse(written);
  fuzz::require(bool(doc), what);
  auto second = decode(doc->root());
  fuzz::require(second && json::encode(toJson(*second)) == written, what);
}

void manifest(std::string_view text) {
  auto m = selfupdate::decodeManifest(text);
  if (!m) return;
  (void)m->Asset(selfupdate::PlatformKey());
  (void)m->Asset("windows_amd64");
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
  const std::string_view text = fuzz::textOf(data, size);
  manifest(text);
  (void)runner::decodeRunner(std::string(text));
  (void)runner::decodeProviderHetznerSSHKeys(std::string(text));
  auto doc = json::Document::parse(text);
  if (!doc) return 0;
  const JsonRef root = doc->root();

  roundTrips(root, runner::runnerFromWire, "a runner reads back the same");
  (void)runner::runnerListFromWire(root);
  (void)runner::runnerSSHKeysFromWire(root);
  (void)runner::providerSSHKeysFromWire(root);
  (void)runner::monitoringBatchFromWire(root, root.find("range").text());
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
  for (const autoscaling::ScalingAnchorRef& anchor :
       {autoscaling::ScalingAnchorRef{.RunnerID = "7", .External = true},
        autoscaling::ScalingAnchorRef{.RunnerID = "42", .Platform = "GITLAB"}}) {
    roundTrips(
        root, [&](JsonRef v) { return autoscaling::decodeScalingPolicy(v, anchor); },
        "a scaling policy reads back the same");
  }
  (void)autoscaling::decodeScalingRule(root);
  roundTrips(root, autoscaling::decodeScalingEvent, "a scaling event reads back the same");
  auth::wire::SessionAnswer session;
  (void)json::decodeRecord(root, auth::wire::kSessionAnswerFields, session);
  auth::wire::TokenAnswer token;
  (void)json::decodeRecord(root, auth::wire::kTokenAnswerFields, token);
  return 0;
}
