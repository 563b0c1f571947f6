#pragma once
// The mail windows' server fields against their choices: the port against
// the security choice, and the whole server against a provider's presets.
#include <gtest/gtest.h>

#include <span>
#include <string>

namespace pp::mailplay::test {

// Each case sets the port, then the security choice, and checks the port
// shown after.
struct PortCase {
  std::string port, security, want;
};

template <class Form>
void expectPortFollowsSecurity(Form& f, std::span<const PortCase> cases) {
  for (const auto& c : cases) {
    f.PortEdit.text = c.port;
    f.Verschluesselung.text = c.security;
    f.VerschluesselungChange();
    EXPECT_EQ(f.PortEdit.text, c.want) << c.port << " -> " << c.security;
  }
}

// Picks the provider `name` and checks the server it fills in.
struct Server {
  std::string host, port, security;
};

template <class Form>
void expectPresetFillsIn(Form& f, const std::string& name, const Server& want) {
  f.Anbieter.text = name;
  f.AnbieterChange();
  EXPECT_EQ(f.HostEdit.text, want.host);
  EXPECT_EQ(f.PortEdit.text, want.port);
  EXPECT_EQ(f.Verschluesselung.text, want.security);
}

}  // namespace pp::mailplay::test
