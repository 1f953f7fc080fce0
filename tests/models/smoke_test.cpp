/*
 * Builds against the models and checks the uid of a hostname-only server.
 */
#include <gtest/gtest.h>
#include "models/project.h"
TEST(Smoke, Builds) { EXPECT_EQ(varnmoor::SourceServer{.hostname = "a"}.uid(), "a|"); }
