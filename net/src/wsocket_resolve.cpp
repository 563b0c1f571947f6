// Resolving what the socket's settings name: protocols, ports and hosts,
// with the resolver texts the socket raises.
#include "wsocket_resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "pp/net/WSocket.h"
#include "AsciiText.h"

namespace pp::net::wsock {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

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

Resolved ResolveProto(const std::string& proto, int& number) {
  if (proto.empty() || proto.size() >= 32) return {false, "WSocketResolveProto: Invalid Protocol."};
  if (proto[0] >= '0' && proto[0] <= '9') {
    long n = 0;
    if (!ParseNumber(proto, 255, n))
      return {false, "WSocketResolveProto: Cannot convert protocol '" + proto + "', Error #" +
                         std::to_string(WSAEINVAL)};
    number = static_cast<int>(n);
    return {true, {}};
  }
  protoent pe{};
  protoent* res = nullptr;
  char buf[1024];
  if (::getprotobyname_r(proto.c_str(), &pe, buf, sizeof buf, &res) == 0 && res) {
    number = res->p_proto;
    return {true, {}};
  }
  for (const auto& p : kProtocols)
    if (ascii::lower(proto) == p.name) {
      number = p.number;
      return {true, {}};
    }
  return {false, "WSocketResolveProto: Cannot convert protocol '" + proto + "', Error #" +
                     std::to_string(WSANO_DATA)};
}

Resolved ResolvePort(const std::string& port, const std::string& proto, std::uint16_t& out) {
  if (port.empty() || port.size() >= 32) return {false, "WSocketResolvePort: Invalid Port."};
  if (proto.empty() || proto.size() >= 32) return {false, "WSocketResolvePort: Invalid Proto."};
  if (port[0] >= '0' && port[0] <= '9') {
    long n = 0;
    if (!ParseNumber(port, 65535, n))
      return {false, "WSocketResolvePort: Cannot convert port '" + port + "', Error #" +
                         std::to_string(WSAEINVAL)};
    out = static_cast<std::uint16_t>(n);
    return {true, {}};
  }
  servent se{};
  servent* res = nullptr;
  char buf[1024];
  if (::getservbyname_r(port.c_str(), proto.c_str(), &se, buf, sizeof buf, &res) == 0 && res) {
    out = ntohs(static_cast<std::uint16_t>(res->s_port));
    return {true, {}};
  }
  for (const auto& s : kServices)
    if (ascii::lower(port) == s.name) {
      out = static_cast<std::uint16_t>(s.number);
      return {true, {}};
    }
  return {false, "WSocketResolvePort: Cannot convert port '" + port + "', Error #" +
                     std::to_string(WSANO_DATA)};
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
