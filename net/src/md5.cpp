#include "pp/net/md5.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "pp/platform/text.h"

namespace pp::net {

Md5Digest md5(std::string_view data) {
  Md5Digest d{};
  unsigned len = 0;
  if (!EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_md5(), nullptr) || len != d.size())
    throw std::runtime_error("MD5 not available");
  return d;
}

Md5Digest hmacMd5(std::string_view key, std::string_view data) {
  Md5Digest d{};
  unsigned len = 0;
  if (!HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data(), &len) ||
      len != d.size())
    throw std::runtime_error("HMAC-MD5 not available");
  return d;
}

std::string toHex(const Md5Digest& d) {
  std::string s;
  s.reserve(32);
  for (auto b : d) appendHexByte(s, b);
  return s;
}

}  // namespace pp::net
