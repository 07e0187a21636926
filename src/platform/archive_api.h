#pragma once
// The libarchive reading functions, from libarchive opened on first use (dynamic_library.h), for
// taking one file out of a gzip-compressed tar or a zip archive held in memory. Only the headers'
// types and constants are compiled in; code that reads archives calls through this table.
#include <archive.h>
#include <archive_entry.h>

#include "platform/result.h"

namespace vantrel::platform {

struct ArchiveApi {
  decltype(&archive_read_new) readNew;
  decltype(&archive_read_free) readFree;
  decltype(&archive_read_support_filter_gzip) supportFilterGzip;
  decltype(&archive_read_support_format_tar) supportFormatTar;
  decltype(&archive_read_support_format_zip_seekable) supportFormatZipSeekable;
  decltype(&archive_read_support_format_raw) supportFormatRaw;
  decltype(&archive_read_open_memory) openMemory;
  decltype(&archive_read_next_header) nextHeader;
  decltype(&archive_read_data) readData;
  decltype(&archive_error_string) errorString;
  decltype(&archive_filter_code) filterCode;
  decltype(&archive_entry_pathname) entryPathname;
  decltype(&archive_entry_filetype) entryFiletype;
  decltype(&archive_entry_size) entrySize;
  decltype(&archive_entry_size_is_set) entrySizeIsSet;
};

// The table, or why libarchive cannot be used.
Result<const ArchiveApi*> archiveApi();

}  // namespace vantrel::platform
