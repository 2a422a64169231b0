#include <gtest/gtest.h>
#include "platform/headless.hpp"
TEST(Speaker, Builds) { platform::Use(platform::Backend::Headless); }
