/*
 * Decodes a connection's stored headers, checking the type of every member before the field table
 * reads the name.
 */
#include "commands/metrics/metrics_records.h"

namespace vantrel::commands::metrics {

bool readHeaders(json::JsonRef v, std::vector<MetricsConnectionHeader>& out) {
  out.clear();
  if (!v.isArray()) return false;
  bool ok = true;
  v.forEachElement([&](json::JsonRef e) {
    // After one bad element the rest are skipped; out may then hold a partial list.
    if (!ok) return;
    e.forEachMember([&](const json::JsonMember& m) { ok = ok && (m.value.isString() || m.value.isNull()); });
    ok = ok && json::decodeRecord(e, kHeaderFields, out.emplace_back());
  });
  return ok;
}

}  // namespace vantrel::commands::metrics
