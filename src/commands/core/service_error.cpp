/*
 * Turns a failed service call into a ServiceError by reading a resource's table. sanitize finds
 * the api::Error in the chain, works out its exit class and lets the first row that applies choose
 * the result, which make then builds. serviceError calls make without an API error, so its result
 * carries neither a service code nor a time-out mark.
 */
#include "commands/core/service_error.h"

#include <algorithm>

namespace vantrel::commands::core {

namespace {

bool applies(const ErrorWhen& when, const api::Error& e, int exitClass) {
  // The array has a fixed size, so unused slots are empty; all of them empty means the row sets no
  // condition on the type.
  const bool anyType = std::all_of(when.types.begin(), when.types.end(), [](auto t) { return t.empty(); });
  return when.status.holds(e.httpStatus) && when.exit.holds(exitClass) &&
         (anyType || std::find(when.types.begin(), when.types.end(), e.type) != when.types.end()) &&
         (!when.retryable || e.retryable) &&
         (when.codes.empty() || std::find(when.codes.begin(), when.codes.end(), e.code) != when.codes.end());
}

// The table's entry for the API error's code, when it keeps the code at the answer's status.
const KeptCode* believed(const ErrorTable& table, const api::Error& e) {
  // A code kept at status 404 is ignored when it arrives with 403, unless another entry allows it.
  for (const KeptCode& kept : table.kept) {
    if (kept.code == e.code && (kept.status == 0 || kept.status == e.httpStatus)) return &kept;
  }
  return nullptr;
}

// Empty or zero fields of `then` fall back: exit 0 with exit class 4 gives 4, and an empty text
// gives the table's.
ErrorPtr make(const ErrorTable& table, const ErrorThen& then, int exitClass, const api::Error* from, bool timedOut) {
  std::string code(then.code);
  ServiceDetails details;
  // The service's code passes only if the row keeps codes and the table lists this one; otherwise
  // the fixed code stands and details stay empty.
  if (const KeptCode* kept = from != nullptr && then.keepsCode ? believed(table, *from) : nullptr) {
    code = from->code;
    if (kept->extras != nullptr) kept->extras(*from, details);
  }
  return std::make_shared<ServiceError>(std::string(table.kind), std::string(then.typ), std::move(code),
                                        std::string(then.text.empty() ? table.text : then.text),
                                        then.exit != 0 ? then.exit : exitClass, std::move(details),
                                        timedOut && then.keepsTimeout);
}

}  // namespace

std::string ServiceError::debugString() const { return "commands." + kind + "{type:" + typ + ", code:" + code + "}"; }

const ServiceError* findServiceError(const ErrorPtr& err, std::string_view kind) {
  // The returned pointer is borrowed from the chain, so err must outlive its use.
  for (const Error* e = err.get(); e != nullptr; e = e->cause().get()) {
    if (const auto* hit = dynamic_cast<const ServiceError*>(e); hit != nullptr && hit->kind == kind) return hit;
  }
  return nullptr;
}

ErrorPtr sanitize(const ErrorTable& table, const ErrorPtr& failure) {
  if (api::requestRefused(failure)) return failure;
  const auto* e = findInChain<api::Error>(failure);
  if (e == nullptr) return serviceError(table, table.fallback);
  const int exitClass = api::exitClass(*e, table.rule);
  const bool timedOut = api::timedOut(failure);
  for (const ErrorRow& row : table.rows) {
    if (!applies(row.when, *e, exitClass)) continue;
    // Null means success here, and later rows are not tried.
    if (row.then.empty) return nullptr;
    return make(table, row.then, exitClass, e, timedOut);
  }
  return make(table, table.fallback, exitClass, e, timedOut);
}

ErrorPtr incompatible(const ErrorTable& table) {
  return table.incompatible != nullptr ? table.incompatible() : serviceError(table, table.fallback);
}

ErrorPtr serviceError(const ErrorTable& table, const ErrorThen& then) {
  // Compatibility becomes the exit code only when `then` sets none.
  return make(table, then, exitcode::Compatibility, nullptr, false);
}

}  // namespace vantrel::commands::core
