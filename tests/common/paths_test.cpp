// The installation prefix and the paths built from it.
#include <gtest/gtest.h>

#include "common/paths.h"
#include "test_root.h"

// Checks that installation paths share one prefix, taken from KV_ROOT when that is set and empty
// otherwise.
TEST(Paths, RootPrefixComesFromKvRootInDevelopmentBuilds) {
  kvtest::TestRoot root;
  EXPECT_EQ(kv::install_root(), root.path());
  EXPECT_EQ(kv::kv_etc("/ldd.b"), root.path() + "/usr/kestrovane/etc/ldd.b");
  EXPECT_EQ(kv::kv_bin("/formatter"), root.path() + "/usr/kestrovane/bin/formatter");
  EXPECT_EQ(kv::outside_path("/usr/spool/kestrovane"), root.path() + "/usr/spool/kestrovane");
  EXPECT_EQ(kv::nls_root_prefix(), kv::install_root());
}

TEST(Paths, NoOverrideMeansTheSpecifiedPaths) {
  unsetenv("KV_ROOT");
  // The reset must follow unsetenv, so that the prefix is worked out again from the changed
  // environment.
  kv::detail::reset_root_for_tests();
  EXPECT_EQ(kv::install_root(), "");
  EXPECT_EQ(kv::kv_etc("/kv_server_hostname"), "/usr/kestrovane/etc/kv_server_hostname");
  EXPECT_EQ(kv::outside_path("/etc/bootptab"), "/etc/bootptab");
}
