#include "pp/mailplay/mail_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pp::mailplay {
namespace {

using net::MailSecurity;

TEST(MailPresetsTest, TheBuiltInListIsCompleteAndEncrypted) {
  const auto& presets = MailPresets();
  ASSERT_GE(presets.size(), 5u);
  std::set<std::string> names;
  for (const auto& p : presets) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(names.insert(p.name).second) << "named twice";
    // Every real provider wants encryption, on the port that goes with it.
    EXPECT_NE(p.smtp.security, MailSecurity::None);
    EXPECT_NE(p.pop3.security, MailSecurity::None);
    EXPECT_EQ(p.smtp.port, net::DefaultMailPort(net::MailService::Smtp, p.smtp.security));
    EXPECT_EQ(p.pop3.port, net::DefaultMailPort(net::MailService::Pop3, p.pop3.security));
    EXPECT_FALSE(p.imap.host.empty()) << "every provider offers IMAP";
    EXPECT_NE(p.imap.security, MailSecurity::None);
    EXPECT_EQ(p.imap.port, net::DefaultMailPort(net::MailService::Imap, p.imap.security));
  }
  EXPECT_TRUE(names.count("GMX"));
}

TEST(MailPresetsTest, LinesThatDoNotFitAreSkipped) {
  const auto presets = ParseMailPresets(
      "# comment\n"
      "\n"
      "Good | smtp.a.test | 465 | SSL/TLS | pop.a.test | 995 | ssl/tls | Hinweis\r\n"
      "NoHint|smtp.b.test|587|STARTTLS|pop.b.test|110|STARTTLS|\n"
      "BadPort|smtp.c.test|99999|SSL/TLS|pop.c.test|995|SSL/TLS|\n"
      "BadSecurity|smtp.d.test|465|maybe|pop.d.test|995|SSL/TLS|\n"
      "TooFew|smtp.e.test|465|SSL/TLS|pop.e.test|995\n"
      "NoHost||465|SSL/TLS|pop.f.test|995|SSL/TLS|\n"
      "Tail|smtp.g.test|465|SSL/TLS|pop.g.test|995|SSL/TLS|x|y\n"
      "Imap|smtp.h.test|465|SSL/TLS|pop.h.test|995|SSL/TLS|imap.h.test|993|SSL/TLS|mit IMAP\n"
      "BadImap|smtp.i.test|465|SSL/TLS|pop.i.test|995|SSL/TLS|imap.i.test|993|vielleicht|\n");
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_TRUE(presets[0].imap.host.empty()) << "a line of eight fields names no IMAP server";
  EXPECT_EQ(presets[2].imap.host, "imap.h.test");
  EXPECT_EQ(presets[2].imap.port, 993);
  EXPECT_EQ(presets[2].hint, "mit IMAP");
  EXPECT_EQ(presets[0].name, "Good");
  EXPECT_EQ(presets[0].smtp.host, "smtp.a.test");
  EXPECT_EQ(presets[0].pop3.security, MailSecurity::Tls);
  EXPECT_EQ(presets[0].hint, "Hinweis");
  EXPECT_EQ(presets[1].smtp.security, MailSecurity::StartTls);
  EXPECT_EQ(presets[1].pop3.port, 110);
  EXPECT_TRUE(presets[1].hint.empty());
}

// Each window takes its own server of the preset; a name no preset has
// changes nothing.
TEST(MailPresetsTest, APresetFillsTheServerOfItsService) {
  const auto it = std::find_if(MailPresets().begin(), MailPresets().end(),
                               [](const MailPreset& p) { return p.name == "GMX"; });
  ASSERT_NE(it, MailPresets().end());
  const MailPreset& gmx = *it;
  for (const auto service : {net::MailService::Smtp, net::MailService::Pop3, net::MailService::Imap}) {
    const MailServerPreset& want = service == net::MailService::Smtp   ? gmx.smtp
                                   : service == net::MailService::Imap ? gmx.imap
                                                                       : gmx.pop3;
    Edit host{"alt"}, port{"1"};
    ComboBox security;
    security.text = "keine";
    EXPECT_EQ(takeMailPreset("kein Anbieter", service, host, port, security), std::nullopt);
    EXPECT_EQ(host.text + port.text + security.text, "alt1keine");
    const auto note = takeMailPreset("GMX", service, host, port, security);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(*note, gmx.hint.empty() ? kMailPresetNote : gmx.hint);
    EXPECT_EQ(host.text, want.host);
    EXPECT_EQ(port.text, std::to_string(want.port));
    EXPECT_EQ(security.text, net::MailSecurityName(want.security));
  }
}

TEST(MailSecurityTest, NamesPortsAndTheOldDefaults) {
  for (auto s : {MailSecurity::None, MailSecurity::StartTls, MailSecurity::Tls})
    EXPECT_EQ(net::ParseMailSecurity(net::MailSecurityName(s)), s);
  EXPECT_EQ(net::ParseMailSecurity(""), MailSecurity::None);  // files from before the setting
  EXPECT_EQ(net::ParseMailSecurity(" starttls "), MailSecurity::StartTls);
  EXPECT_EQ(net::ParseMailSecurity("ja"), std::nullopt);
  EXPECT_TRUE(net::IsDefaultMailPort(net::MailService::Smtp, "smtp"));
  EXPECT_TRUE(net::IsDefaultMailPort(net::MailService::Smtp, "587"));
  EXPECT_FALSE(net::IsDefaultMailPort(net::MailService::Smtp, "2525"));
  EXPECT_TRUE(net::IsDefaultMailPort(net::MailService::Pop3, "pop3"));
  EXPECT_FALSE(net::IsDefaultMailPort(net::MailService::Pop3, "465"));
  EXPECT_FALSE(net::IsDefaultMailPort(net::MailService::Pop3, "993"));
  EXPECT_TRUE(net::IsDefaultMailPort(net::MailService::Imap, "imap"));
  EXPECT_TRUE(net::IsDefaultMailPort(net::MailService::Imap, "993"));
  EXPECT_FALSE(net::IsDefaultMailPort(net::MailService::Imap, "995"));
  EXPECT_EQ(net::DefaultMailPort(net::MailService::Imap, MailSecurity::StartTls), 143);
  EXPECT_EQ(net::DefaultMailPort(net::MailService::Imap, MailSecurity::Tls), 993);
}

}  // namespace
}  // namespace pp::mailplay
