#include "settings/buffer_settings.h"

#include <gtest/gtest.h>

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

TEST(BufferSettings, DefaultsAndTheOverlapRule) {
  CBufferSettings b;
  EXPECT_EQ(b.bufferSize, 65536u);
  EXPECT_EQ(b.overlap, 512u);
  EXPECT_TRUE(b.IsValid());
  EXPECT_FALSE((CBufferSettings{512, 512}.IsValid()));
  EXPECT_TRUE((CBufferSettings{4096, 0}.IsValid()));
  EXPECT_STREQ(kBufferOverlapMessage, "Buffer size must be greater than overlap!");
}

}  // namespace
