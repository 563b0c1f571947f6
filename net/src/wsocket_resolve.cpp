// Resolving what the socket's settings name: protocols, ports and hosts,
// with the resolver texts the socket raises.
#include "wsocket_resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>

#include "pp/net/WSocket.h"
#include "pp/platform/text.h"

namespace pp::net::wsock {

bool OnlyDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

static bool LooksDotted(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool ParseDotted(const std::string& s, in_addr& out) {
  return ::inet_pton(AF_INET, s.c_str(), &out) == 1;
}

std::string Dotted(const in_addr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// Reads a decimal number of at most `max`; false on anything else.
static bool ParseNumber(const std::string& s, long max, long& out) {
  if (!OnlyDigits(s) || s.size() > 9) return false;
  out = std::stol(s);
  return out <= max;
}

// The databases may be missing on a stripped-down system; the mail clients
// still need these.
struct NamedNumber {
  const char* name;
  int number;
};
constexpr NamedNumber kProtocols[] = {{"ip", 0}, {"icmp", 1}, {"tcp", 6}, {"udp", 17}};
constexpr NamedNumber kServices[] = {{"smtp", 25},        {"pop3", 110},  {"submission", 587},
                                     {"submissions", 465}, {"pop3s", 995}, {"imap", 143},
                                     {"imaps", 993}};

// A decimal number up to max, else a name: the system's database first
// (`lookup`, a reentrant getXbyname_r, and the `number` its entry holds),
// then the table built in.
template <class Entry, class Lookup, class Number>
Resolved numberOrName(const std::string& text, long max, const std::string& cannot, Lookup lookup, Number number,
                      std::span<const NamedNumber> table, long& out) {
  auto refused = [&](int error) { return Resolved{false, cannot + " '" + text + "', Error #" + std::to_string(error)}; };
  if (text[0] >= '0' && text[0] <= '9') return ParseNumber(text, max, out) ? Resolved{true, {}} : refused(WSAEINVAL);
  Entry entry{};
  Entry* found = nullptr;
  char buf[1024];
  if (lookup(&entry, buf, sizeof buf, &found) == 0 && found) {
    out = number(*found);
    return {true, {}};
  }
  for (const auto& e : table)
    if (asciiLower(text) == e.name) {
      out = e.number;
      return {true, {}};
    }
  return refused(WSANO_DATA);
}

Resolved ResolveProto(const std::string& proto, int& number) {
  if (proto.empty() || proto.size() >= 32) return {false, "WSocketResolveProto: Invalid Protocol."};
  long n = 0;
  const Resolved r = numberOrName<protoent>(
      proto, 255, "WSocketResolveProto: Cannot convert protocol",
      [&](protoent* pe, char* buf, std::size_t size, protoent** res) {
        return ::getprotobyname_r(proto.c_str(), pe, buf, size, res);
      },
      [](const protoent& pe) { return pe.p_proto; }, kProtocols, n);
  if (r.ok) number = static_cast<int>(n);
  return r;
}

Resolved ResolvePort(const std::string& port, const std::string& proto, std::uint16_t& out) {
  if (port.empty() || port.size() >= 32) return {false, "WSocketResolvePort: Invalid Port."};
  if (proto.empty() || proto.size() >= 32) return {false, "WSocketResolvePort: Invalid Proto."};
  long n = 0;
  const Resolved r = numberOrName<servent>(
      port, 65535, "WSocketResolvePort: Cannot convert port",
      [&](servent* se, char* buf, std::size_t size, servent** res) {
        return ::getservbyname_r(port.c_str(), proto.c_str(), se, buf, size, res);
      },
      [](const servent& se) { return ntohs(static_cast<std::uint16_t>(se.s_port)); }, kServices, n);
  if (r.ok) out = static_cast<std::uint16_t>(n);
  return r;
}

// Blocking; Connect uses it for a name given in Addr.
Resolved ResolveHost(const std::string& host, in_addr& out) {
  if (host.empty() || host.size() > 256)
    return {false, "WSocketResolveHost: '" + host + "' Invalid Hostname."};
  if (LooksDotted(host)) {
    if (ParseDotted(host, out)) return {true, {}};
    return {false, "WSocketResolveHost: '" + host + "' Invalid IP address."};
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  const int err = rc ? WSocketErrorFromGai(rc, errno) : 0;
  if (rc == 0 && res) {
    out = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return {true, {}};
  }
  if (res) ::freeaddrinfo(res);
  return {false, "WSocketResolveHost: Cannot convert host address '" + host + "', Error #" +
                     std::to_string(err ? err : WSANO_DATA)};
}

bool IsConnectOutcome(int err) {
  return err == ECONNREFUSED || err == ETIMEDOUT || err == ENETUNREACH || err == EHOSTUNREACH;
}

}  // namespace pp::net::wsock
