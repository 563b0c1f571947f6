#include "pp/platform/keyring.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pp
