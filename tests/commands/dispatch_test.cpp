#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include "commands/core/catalog.h"

namespace vantrel::commands {
namespace {

// A catalog row without a configure function answers NOT_IMPLEMENTED (the binder's tests show
// that path); this build implements every command the catalog lists.
TEST(DispatchTest, EveryCatalogCommandIsWired) {
  for (const core::CommandSpec& spec : core::catalogEntries()) {
    EXPECT_NE(dispatchFor(spec.Name), nullptr) << spec.Name;
  }
  EXPECT_EQ(dispatchFor("no.such.command"), nullptr);
}

}  // namespace
}  // namespace vantrel::commands
