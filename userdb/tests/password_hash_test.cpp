// The password hash: fixed values (a wrong start value or a final
// inversion changes them), case, and the empty password.
#include <gtest/gtest.h>

#include "userdb/password_hash.h"

namespace lark::userdb {
namespace {

TEST(PasswordHashTest, KnownPasswordsGiveFixedValues) {
  struct Case {
    const char* password;
    std::int32_t hash;
  };
  const Case cases[] = {
      {"SECRET", 0x1D988EC0},
      {"secret", 0x1D988EC0},
      {"SeCrEt", 0x1D988EC0},
      {"PASSWORD", static_cast<std::int32_t>(0x96D305F0u)},  // stored as a negative number
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PasswordHash(c.password), c.hash) << c.password;
  EXPECT_LT(PasswordHash("password"), 0);
}

TEST(PasswordHashTest, OnlyAsciiLettersAreUpperCased) {
  EXPECT_NE(PasswordHash("\xe4"), PasswordHash("\xc4"));
  EXPECT_EQ(UserCrc("a1", kPasswordStart), UserCrc("A1", kPasswordStart));
  EXPECT_NE(UserCrc("A1", kPasswordStart), UserCrc("A1", 0));
}

}  // namespace
}  // namespace lark::userdb
