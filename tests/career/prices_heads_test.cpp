#include <gtest/gtest.h>

#include "career/prices.h"
#include "vuveru/known_params.h"

namespace career {
namespace {

// The Heads step of an engine with a head choice names its options after the library's heads.
TEST(PartPrice, EveryLibraryHeadIsPriced) {
  const auto& heads = vuveru::partFamilies().at(0);
  ASSERT_FALSE(heads.empty());
  for (const auto& h : heads) {
    const auto q = PartPrice("Heads", h.Name, false);
    EXPECT_TRUE(q.ok) << h.Name;
    EXPECT_GT(q.price.USD, 0) << h.Name;
  }
}

}  // namespace
}  // namespace career
