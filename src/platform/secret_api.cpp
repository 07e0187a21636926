#include "platform/secret_api.h"

#include "platform/dynamic_library.h"

namespace vantrel::platform {

namespace {

Status bindSecret(const DynamicLibrary& library, SecretApi& api) {
  SymbolBinder bind(library);
  bind(api.serviceGetSync, "secret_service_get_sync");
  bind(api.serviceSearchSync, "secret_service_search_sync");
  bind(api.attributesBuild, "secret_attributes_build");
  bind(api.itemGetLocked, "secret_item_get_locked");
  bind(api.itemGetSecret, "secret_item_get_secret");
  bind(api.itemDeleteSync, "secret_item_delete_sync");
  bind(api.valueGet, "secret_value_get");
  bind(api.valueUnref, "secret_value_unref");
  bind(api.passwordStoreSync, "secret_password_store_sync");
  // libsecret depends on GLib, GObject and GIO, so lookups through its handle reach them too.
  bind(api.errorFree, "g_error_free");
  bind(api.hashTableUnref, "g_hash_table_unref");
  bind(api.listFreeFull, "g_list_free_full");
  bind(api.objectUnref, "g_object_unref");
  bind(api.cancellableNew, "g_cancellable_new");
  bind(api.cancellableCancel, "g_cancellable_cancel");
  bind(api.cancellableIsCancelled, "g_cancellable_is_cancelled");
  return bind.status();
}

}  // namespace

Result<const SecretApi*> secretApi() {
  // Never destroyed: a call may still come from a thread or destructor that outlives statics.
  static const auto* library = new LazyLibrary<SecretApi>({"libsecret-1.so.0"}, &bindSecret);
  return library->get();
}

}  // namespace vantrel::platform
