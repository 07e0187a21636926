// The readers of the program's own files, config.json and credentials.json: a file that reads
// is written back by the program's writer, and what it writes reads as the same contents.
#include <string>

#include "auth/credential_file.h"
#include "config/config_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const std::string_view text = fuzz::textOf(data, size);

  if (auto doc = config::decodeConfigFile(text)) {
    const std::string written = config::encodeConfigFile(*doc);
    auto again = config::decodeConfigFile(written);
    fuzz::require(again && config::encodeConfigFile(*again) == written, "a saved configuration reads back the same");
  }
  if (auto tokens = auth::decodeCredentialFile(text)) {
    auto again = auth::decodeCredentialFile(auth::encodeCredentialFile(*tokens));
    fuzz::require(again && *again == *tokens, "saved credentials read back the same");
  }
  return 0;
}
