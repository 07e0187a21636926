/*
 * Fills a table of libarchive function pointers by symbol name and hands out a pointer to it. The
 * binding function is given to the lazy library object, which runs it against the opened library,
 * and callers reach the table only through the accessor's result.
 */
#include "platform/archive_api.h"

#include "platform/dynamic_library.h"

namespace vantrel::platform {

namespace {

// Each name must be the function whose type the field was declared with, because a symbol looked
// up by name carries no type to check.
Status bindArchive(const DynamicLibrary& library, ArchiveApi& api) {
  SymbolBinder bind(library);
  bind(api.readNew, "archive_read_new");
  bind(api.readFree, "archive_read_free");
  bind(api.supportFilterGzip, "archive_read_support_filter_gzip");
  bind(api.supportFormatTar, "archive_read_support_format_tar");
  bind(api.supportFormatZipSeekable, "archive_read_support_format_zip_seekable");
  bind(api.supportFormatRaw, "archive_read_support_format_raw");
  bind(api.openMemory, "archive_read_open_memory");
  bind(api.nextHeader, "archive_read_next_header");
  bind(api.readData, "archive_read_data");
  bind(api.errorString, "archive_error_string");
  bind(api.filterCode, "archive_filter_code");
  bind(api.entryPathname, "archive_entry_pathname");
  bind(api.entryFiletype, "archive_entry_filetype");
  bind(api.entrySize, "archive_entry_size");
  bind(api.entrySizeIsSet, "archive_entry_size_is_set");
  return bind.status();
}

}  // namespace

Result<const ArchiveApi*> archiveApi() {
  // Never destroyed: a call may still come from a thread or destructor that outlives statics.
  static const auto* library = new LazyLibrary<ArchiveApi>({"libarchive.so.13"}, &bindArchive);
  // Callers share one library object, whose creation the language makes thread-safe.
  return library->get();
}

}  // namespace vantrel::platform
