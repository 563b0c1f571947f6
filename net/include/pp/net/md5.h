#pragma once
// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104), as the mail logins need them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pp::net {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::string_view data);
Md5Digest hmacMd5(std::string_view key, std::string_view data);
// Lower-case hexadecimal, 32 characters.
std::string toHex(const Md5Digest& d);

}  // namespace pp::net
