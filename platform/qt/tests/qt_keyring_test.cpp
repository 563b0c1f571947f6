// The desktop keyring through QtKeychain. PP_KEYRING_REAL=1 (set by the
// ctest entry that starts a private D-Bus session with a keyring daemon)
// asks for a full round trip; otherwise, with no session bus, every call
// must come back as Unavailable instead of failing or hanging.
#include "pp/platform/qt_keyring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pp/testing/loaded_libraries.h"

namespace pp {
namespace {

bool RealKeyring() {
  const char* v = std::getenv("PP_KEYRING_REAL");
  return v && std::string(v) == "1";
}

TEST(QtKeyringTest, RoundTripInARealKeyringOrUnavailableWithoutOne) {
  QtKeyring keyring("Partiepost Test");
  // The keyring library comes with the first call, not with the keyring.
  EXPECT_FALSE(QtKeyring::loaded());
  EXPECT_FALSE(pp::test::mapped("libqt6keychain"));
  const std::string account = "smtp:alice@mail.chess.test";
  const std::string secret = "gehe im: \xc3\xa4\xc3\xb6\xc3\xbc \"' \\";
  std::string got;
  if (!RealKeyring()) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus of unknown keyring";
    EXPECT_EQ(keyring.write(account, secret), Keyring::Result::Unavailable);
    EXPECT_TRUE(QtKeyring::loaded());
    EXPECT_TRUE(pp::test::mapped("libqt6keychain"));
    EXPECT_EQ(keyring.read(account, got), Keyring::Result::Unavailable);
    return;
  }
  keyring.remove(account);
  EXPECT_TRUE(pp::test::mapped("libqt6keychain"));
  EXPECT_EQ(keyring.read(account, got), Keyring::Result::NotFound);
  ASSERT_EQ(keyring.write(account, secret), Keyring::Result::Ok);
  ASSERT_EQ(keyring.read(account, got), Keyring::Result::Ok);
  EXPECT_EQ(got, secret);
  // A second program run reads the same entry.
  QtKeyring again("Partiepost Test");
  got.clear();
  EXPECT_EQ(again.read(account, got), Keyring::Result::Ok);
  EXPECT_EQ(got, secret);
  EXPECT_EQ(keyring.remove(account), Keyring::Result::Ok);
  EXPECT_EQ(keyring.read(account, got), Keyring::Result::NotFound);
}

}  // namespace
}  // namespace pp
