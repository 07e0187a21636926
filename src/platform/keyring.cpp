#include "platform/keyring.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/system_error.h"

namespace vantrel::platform {

namespace {

const SecretSchema* credentialSchema() {
  static const SecretSchema schema = {
      "dev.vantrel.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

ErrorPtr fromGError(const char* operation, GError* error) {
  std::string text = std::string("secret service ") + operation + ": " +
                     (error != nullptr && error->message != nullptr ? error->message : "failed");
  if (error != nullptr) g_error_free(error);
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
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  CallOutcome outcome;
  GCancellable* cancellable = g_cancellable_new();
  ~PendingCall() { g_object_unref(cancellable); }
};

// Runs `call` on a worker with a deadline: when it passes, the call is cancelled, and a call that
// still does not return soon after is abandoned, so the caller waits a bounded time. The call
// owns copies of its arguments, since it may outlive the caller.
CallOutcome runBounded(const char* operation, std::chrono::milliseconds deadline,
                       std::function<CallOutcome(GCancellable*)> call) {
  auto pending = std::make_shared<PendingCall>();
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
    g_cancellable_cancel(pending->cancellable);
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
  bool cancelled = g_cancellable_is_cancelled(pending->cancellable);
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
  ItemSearch(const std::string& service, const std::string& account, GCancellable* cancellable) {
    SecretService* secretService =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error_);
    if (secretService == nullptr) return;
    GHashTable* attributes = secret_attributes_build(credentialSchema(), "service", service.c_str(),
                                                     "account", account.c_str(), nullptr);
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                SECRET_SEARCH_LOAD_SECRETS);
    items_ = secret_service_search_sync(secretService, credentialSchema(), attributes, flags,
                                        cancellable, &error_);
    g_hash_table_unref(attributes);
    g_object_unref(secretService);
  }
  ~ItemSearch() {
    g_list_free_full(items_, g_object_unref);
    if (error_ != nullptr) g_error_free(error_);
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
  GList* items_ = nullptr;
  GError* error_ = nullptr;
};

ErrorPtr lockedError(const char* operation) {
  return makeError(std::string("secret service ") + operation + ": the keyring is locked");
}

class SecretServiceKeyring final : public Keyring {
 public:
  explicit SecretServiceKeyring(std::chrono::milliseconds deadline) : deadline_(deadline) {}

  Status remove(const std::string& service, const std::string& account) override {
    CallOutcome out = runBounded("delete", deadline_, [service, account](GCancellable* c) {
      CallOutcome o;
      ItemSearch search(service, account, c);
      if (GError* error = search.takeError()) {
        o.error = fromGError("delete", error);
        return o;
      }
      o.found = !search.empty();
      search.forEach([&](SecretItem* item) {
        if (o.error) return;
        if (secret_item_get_locked(item)) {
          o.error = lockedError("delete");
          return;
        }
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, c, &error)) o.error = fromGError("delete", error);
      });
      return o;
    });
    if (out.error) return out.error;
    if (!out.found) return notExistError("secret not found in keyring");
    return nullptr;
  }

  Result<std::string> get(const std::string& service, const std::string& account) override {
    CallOutcome out = runBounded("lookup", deadline_, [service, account](GCancellable* c) {
      CallOutcome o;
      ItemSearch search(service, account, c);
      if (GError* error = search.takeError()) {
        o.error = fromGError("lookup", error);
        return o;
      }
      bool locked = false;
      search.forEach([&](SecretItem* item) {
        if (o.secret) return;
        if (secret_item_get_locked(item)) {
          locked = true;
          return;
        }
        if (SecretValue* value = secret_item_get_secret(item)) {
          gsize length = 0;
          const gchar* bytes = secret_value_get(value, &length);
          o.secret = std::string(bytes, length);
          secret_value_unref(value);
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

  Status set(const std::string& service, const std::string& account,
             const std::string& secret) override {
    CallOutcome out = runBounded("store", deadline_, [service, account, secret](GCancellable* c) {
      CallOutcome o;
      GError* error = nullptr;
      std::string label = service + " credential for " + account;
      gboolean stored = secret_password_store_sync(
          credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c, &error,
          "service", service.c_str(), "account", account.c_str(), nullptr);
      if (error != nullptr) o.error = fromGError("store", error);
      else if (!stored) o.error = makeError("secret service store: failed");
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
