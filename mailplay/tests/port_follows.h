#pragma once
// The mail windows' port field against their security choice: each case
// sets the port, then the choice, and checks the port shown after.
#include <gtest/gtest.h>

#include <span>
#include <string>

namespace pp::mailplay::test {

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

}  // namespace pp::mailplay::test
