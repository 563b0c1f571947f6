#include "pp/platform/keyring.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstring>

#include "pp/platform/dialogs.h"

namespace pp {
namespace {

const std::string kAccount = mailAccount("smtp", "alice", "mail.example.org");

TEST(PasswordStoreTest, KeyringHoldsTypedPasswordsAndTheRunRemembersThem) {
  MemoryKeyring keyring;
  HeadlessDialogs dialogs;
  dialogs.inputAnswers.push_back(std::string("geheim"));
  {
    PasswordStore store(keyring);
    EXPECT_EQ(store.get(kAccount, "Passwort für alice", dialogs), "geheim");
    EXPECT_EQ(store.get(kAccount, "Passwort für alice", dialogs), "geheim");
    EXPECT_EQ(dialogs.prompts.size(), 1u);
  }
  EXPECT_EQ(keyring.entries.at(kAccount), "geheim");
  // The next run finds it without asking.
  PasswordStore next(keyring);
  EXPECT_EQ(next.get(kAccount, "Passwort für alice", dialogs), "geheim");
  EXPECT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_TRUE(next.keyringAvailable());
}

TEST(PasswordStoreTest, WithoutAKeyringItAsksOncePerRunAndKeepsNothing) {
  MemoryKeyring keyring;
  keyring.available = false;
  HeadlessDialogs dialogs;
  dialogs.inputAnswers = {std::string("eins"), std::string("zwei")};
  {
    PasswordStore store(keyring);
    EXPECT_EQ(store.get(kAccount, "?", dialogs), "eins");
    EXPECT_EQ(store.get(kAccount, "?", dialogs), "eins");
    EXPECT_FALSE(store.keyringAvailable());
    EXPECT_FALSE(store.adopt(mailAccount("pop3", "bob", "h"), "alt"));
    EXPECT_EQ(store.known(mailAccount("pop3", "bob", "h")), "alt");
  }
  PasswordStore next(keyring);
  EXPECT_EQ(next.get(kAccount, "?", dialogs), "zwei");
  EXPECT_EQ(dialogs.prompts.size(), 2u);
  EXPECT_TRUE(keyring.entries.empty());
}

TEST(PasswordStoreTest, CancelledPromptAndForgottenPassword) {
  MemoryKeyring keyring;
  HeadlessDialogs dialogs;
  dialogs.inputAnswers = {std::nullopt, std::string("neu")};
  PasswordStore store(keyring);
  EXPECT_EQ(store.get(kAccount, "?", dialogs), std::nullopt);
  EXPECT_TRUE(keyring.entries.empty());
  EXPECT_TRUE(store.put(kAccount, "falsch"));
  store.forget(kAccount);
  EXPECT_FALSE(keyring.entries.count(kAccount));
  EXPECT_EQ(store.get(kAccount, "?", dialogs), "neu");
  EXPECT_EQ(keyring.entries.at(kAccount), "neu");
}

bool dumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

// A password the run remembers must not show in a core file of the program.
TEST(PasswordStoreTest, NoCoreDumpWhileAPasswordIsRemembered) {
  ASSERT_TRUE(dumpable());
  MemoryKeyring keyring;
  keyring.entries[mailAccount("pop3", "bob", "pop.example.org")] = "aus dem Schluesselbund";
  HeadlessDialogs dialogs;
  {
    PasswordStore store(keyring);
    EXPECT_TRUE(dumpable());  // nothing held yet
    EXPECT_EQ(store.known(kAccount), std::nullopt);
    EXPECT_TRUE(dumpable());
    // Each way a password comes in: typed, from the keyring.
    EXPECT_TRUE(store.put(kAccount, "geheim"));
    EXPECT_FALSE(dumpable());
    EXPECT_EQ(store.known(mailAccount("pop3", "bob", "pop.example.org")), "aus dem Schluesselbund");
    store.forget(kAccount);
    EXPECT_FALSE(dumpable());  // one is still remembered
    store.forget(mailAccount("pop3", "bob", "pop.example.org"));
    EXPECT_TRUE(dumpable());
    EXPECT_TRUE(store.put(kAccount, "wieder"));
    EXPECT_FALSE(dumpable());
  }
  EXPECT_TRUE(dumpable());  // the store is gone, and its passwords with it
}

TEST(SecretMemory, GuardsNestAndZeroingReachesTheWholeBuffer) {
  ASSERT_TRUE(dumpable());
  {
    NoCoreDumps outer;
    {
      NoCoreDumps inner;
      EXPECT_FALSE(dumpable());
    }
    EXPECT_FALSE(dumpable());
    EXPECT_TRUE(NoCoreDumps::active());
  }
  EXPECT_TRUE(dumpable());
  EXPECT_FALSE(NoCoreDumps::active());

  for (const std::string& text : {std::string("kurz"), std::string(200, 'p')}) {
    std::string s = text;
    s.resize(2);  // what lies past the length is cleared too
    const char* buffer = s.data();
    const std::size_t capacity = s.capacity();
    secureClear(s);
    EXPECT_TRUE(s.empty());
    ASSERT_EQ(s.data(), buffer);  // clear() keeps the buffer, so it can be looked at
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
  }
}

}  // namespace
}  // namespace pp
