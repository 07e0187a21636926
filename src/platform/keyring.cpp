#include "platform/keyring.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/secret_api.h"
#include "platform/system_error.h"

namespace vantrel::platform {

namespace {

const SecretSchema* credentialSchema() {
  // clang-format off
  static const SecretSchema schema = {
      "dev.vantrel.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // clang-format on
  return &schema;
}

ErrorPtr fromGError(const SecretApi& api, const char* operation, GError* error) {
  std::string text = std::string("secret service ") + operation + ": " +
                     (error != nullptr && error->message != nullptr ? error->message : "failed");
  if (error != nullptr) api.errorFree(error);
  return makeError(std::move(text));
}

// What one libsecret call produced, handed from the worker thread to the caller.
struct CallOutcome {
  std::optional<std::string> secret;  // for a lookup that found something
  bool found = true;                  // false: the item does not exist
  ErrorPtr error;
};

// One libsecret call in flight. Shared between the caller and the worker thread, because a call
// that ignores its cancellation is left behind to finish on its own.
struct PendingCall {
  explicit PendingCall(const SecretApi& a) : api(a), cancellable(a.cancellableNew()) {}
  ~PendingCall() { api.objectUnref(cancellable); }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  const SecretApi& api;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  CallOutcome outcome;
  GCancellable* cancellable;
};

// Runs `call` on a worker with a deadline: when it passes, the call is cancelled, and a call that
// still does not return soon after is abandoned, so the caller waits a bounded time. The call
// owns copies of its arguments, since it may outlive the caller.
CallOutcome runBounded(const SecretApi& api, const char* operation, std::chrono::milliseconds deadline,
                       std::function<CallOutcome(GCancellable*)> call) {
  auto pending = std::make_shared<PendingCall>(api);
  std::thread worker([pending, call = std::move(call)] {
    CallOutcome outcome = call(pending->cancellable);
    std::lock_guard<std::mutex> lock(pending->mu);
    pending->outcome = std::move(outcome);
    pending->done = true;
    pending->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(pending->mu);
  bool finished = pending->cv.wait_for(lock, deadline, [&] { return pending->done; });
  if (!finished) {
    api.cancellableCancel(pending->cancellable);
    constexpr std::chrono::milliseconds kGrace{1000};
    finished = pending->cv.wait_for(lock, kGrace, [&] { return pending->done; });
  }
  if (!finished) {
    lock.unlock();
    worker.detach();
    CallOutcome timedOut;
    timedOut.error = makeError(std::string("secret service ") + operation + ": no answer in time");
    return timedOut;
  }
  CallOutcome outcome = std::move(pending->outcome);
  bool cancelled = api.cancellableIsCancelled(pending->cancellable);
  lock.unlock();
  worker.join();
  // A cancelled call never counts as an answer, not even as "nothing stored".
  if (cancelled && (outcome.error || !outcome.found)) {
    outcome.error = makeError(std::string("secret service ") + operation + ": no answer in time");
  }
  return outcome;
}

// The items stored under the two names, after an attempt to unlock locked ones. A lookup or a
// clear of the simple password API reports an item in a collection that stays locked (an unlock
// prompt that was dismissed or cannot be shown) as missing; searching keeps the two apart.
class ItemSearch {
 public:
  ItemSearch(const SecretApi& api, const std::string& service, const std::string& account, GCancellable* cancellable)
      : api_(api) {
    SecretService* secretService = api.serviceGetSync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error_);
    if (secretService == nullptr) return;
    GHashTable* attributes =
        api.attributesBuild(credentialSchema(), "service", service.c_str(), "account", account.c_str(), nullptr);
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    items_ = api.serviceSearchSync(secretService, credentialSchema(), attributes, flags, cancellable, &error_);
    api.hashTableUnref(attributes);
    api.objectUnref(secretService);
  }
  ~ItemSearch() {
    api_.listFreeFull(items_, api_.objectUnref);
    if (error_ != nullptr) api_.errorFree(error_);
  }
  ItemSearch(const ItemSearch&) = delete;
  ItemSearch& operator=(const ItemSearch&) = delete;

  // Hands the failure over, if the search failed.
  GError* takeError() {
    GError* e = error_;
    error_ = nullptr;
    return e;
  }
  bool empty() const { return items_ == nullptr; }
  template <class F>
  void forEach(F&& f) const {
    for (GList* l = items_; l != nullptr; l = l->next) f(static_cast<SecretItem*>(l->data));
  }

 private:
  const SecretApi& api_;
  GList* items_ = nullptr;
  GError* error_ = nullptr;
};

ErrorPtr lockedError(const char* operation) {
  return makeError(std::string("secret service ") + operation + ": the keyring is locked");
}

// libsecret, opened by the first keyring call of the process.
Result<const SecretApi*> openSecretApi(const char* operation) {
  auto api = secretApi();
  if (!api) {
    return makeError(std::string("secret service ") + operation + ": " + api.error()->message(), api.error());
  }
  return api;
}

class SecretServiceKeyring final : public Keyring {
 public:
  explicit SecretServiceKeyring(std::chrono::milliseconds deadline) : deadline_(deadline) {}

  Status remove(const std::string& service, const std::string& account) override {
    auto opened = openSecretApi("delete");
    if (!opened) return opened.error();
    const SecretApi& api = **opened;
    CallOutcome out = runBounded(api, "delete", deadline_, [&api, service, account](GCancellable* c) {
      CallOutcome o;
      ItemSearch search(api, service, account, c);
      if (GError* error = search.takeError()) {
        o.error = fromGError(api, "delete", error);
        return o;
      }
      o.found = !search.empty();
      search.forEach([&](SecretItem* item) {
        if (o.error) return;
        if (api.itemGetLocked(item)) {
          o.error = lockedError("delete");
          return;
        }
        GError* error = nullptr;
        if (!api.itemDeleteSync(item, c, &error)) o.error = fromGError(api, "delete", error);
      });
      return o;
    });
    if (out.error) return out.error;
    if (!out.found) return notExistError("secret not found in keyring");
    return nullptr;
  }

  Result<std::string> get(const std::string& service, const std::string& account) override {
    auto opened = openSecretApi("lookup");
    if (!opened) return opened.error();
    const SecretApi& api = **opened;
    CallOutcome out = runBounded(api, "lookup", deadline_, [&api, service, account](GCancellable* c) {
      CallOutcome o;
      ItemSearch search(api, service, account, c);
      if (GError* error = search.takeError()) {
        o.error = fromGError(api, "lookup", error);
        return o;
      }
      bool locked = false;
      search.forEach([&](SecretItem* item) {
        if (o.secret) return;
        if (api.itemGetLocked(item)) {
          locked = true;
          return;
        }
        if (SecretValue* value = api.itemGetSecret(item)) {
          gsize length = 0;
          const gchar* bytes = api.valueGet(value, &length);
          o.secret = std::string(bytes, length);
          api.valueUnref(value);
        }
      });
      if (!o.secret && locked) o.error = lockedError("lookup");
      o.found = o.secret.has_value();
      return o;
    });
    if (out.error) return out.error;
    if (!out.found || !out.secret) return notExistError("secret not found in keyring");
    return std::move(*out.secret);
  }

  bool isSystemKeyring() const override { return true; }

  Status set(const std::string& service, const std::string& account, const std::string& secret) override {
    auto opened = openSecretApi("store");
    if (!opened) return opened.error();
    const SecretApi& api = **opened;
    CallOutcome out = runBounded(api, "store", deadline_, [&api, service, account, secret](GCancellable* c) {
      CallOutcome o;
      GError* error = nullptr;
      std::string label = service + " credential for " + account;
      gboolean stored =
          api.passwordStoreSync(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c, &error,
                                "service", service.c_str(), "account", account.c_str(), nullptr);
      if (error != nullptr)
        o.error = fromGError(api, "store", error);
      else if (!stored)
        o.error = makeError("secret service store: failed");
      return o;
    });
    return out.error;
  }

 private:
  std::chrono::milliseconds deadline_;
};

}  // namespace

std::shared_ptr<Keyring> newSecretServiceKeyring(std::chrono::milliseconds deadline) {
  return std::make_shared<SecretServiceKeyring>(deadline);
}

}  // namespace vantrel::platform
