#pragma once
// The libsecret and GLib functions the keyring calls, from libsecret opened on first use
// (dynamic_library.h). Only the headers' types and constants are compiled in.
#include <libsecret/secret.h>

#include "platform/result.h"

namespace vantrel::platform {

struct SecretApi {
  decltype(&secret_service_get_sync) serviceGetSync;
  decltype(&secret_service_search_sync) serviceSearchSync;
  decltype(&secret_attributes_build) attributesBuild;
  decltype(&secret_item_get_locked) itemGetLocked;
  decltype(&secret_item_get_secret) itemGetSecret;
  decltype(&secret_item_delete_sync) itemDeleteSync;
  decltype(&secret_value_get) valueGet;
  decltype(&secret_value_unref) valueUnref;
  decltype(&secret_password_store_sync) passwordStoreSync;
  // GLib, GObject and GIO
  decltype(&g_error_free) errorFree;
  decltype(&g_hash_table_unref) hashTableUnref;
  decltype(&g_list_free_full) listFreeFull;
  decltype(&g_object_unref) objectUnref;
  decltype(&g_cancellable_new) cancellableNew;
  decltype(&g_cancellable_cancel) cancellableCancel;
  decltype(&g_cancellable_is_cancelled) cancellableIsCancelled;
};

// The table, or why libsecret cannot be used.
Result<const SecretApi*> secretApi();

}  // namespace vantrel::platform
