#pragma once
// Resolving what the socket's settings name: protocols, ports and hosts
// (the host by a blocking lookup, which Connect uses for a name in Addr).
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace pp::net::wsock {

bool OnlyDigits(const std::string& s);
bool ParseDotted(const std::string& s, in_addr& out);
std::string Dotted(const in_addr& a);

struct Resolved {
  bool ok = false;
  std::string message;  // the resolver's text when !ok
};
Resolved ResolveProto(const std::string& proto, int& number);
Resolved ResolvePort(const std::string& port, const std::string& proto, std::uint16_t& out);
Resolved ResolveHost(const std::string& host, in_addr& out);

// A connect error that is the connect's own outcome, reported from the loop.
bool IsConnectOutcome(int err);

}  // namespace pp::net::wsock
