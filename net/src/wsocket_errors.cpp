// The socket error numbers: descriptions and the mappings of POSIX and
// resolver errors onto them.
#include <netdb.h>

#include <cerrno>
#include <string>

#include "pp/net/WSocket.h"

namespace pp::net {

std::string WSocketErrorDesc(int error) {
  if (error == 0) return "No Error";
  for (const auto& row : kWSocketErrors)
    if (row.number == error) return row.text;
  return "Not a WinSock error";
}

std::string WSocketErrorText(int error) {
  return WSocketErrorDesc(error) + " (Winsock error #" + std::to_string(error) + ")";
}

int WSocketErrorFromErrno(int err) {
  if (err == 0) return 0;
  // EAGAIN and EWOULDBLOCK are one value on Linux but need not be.
  if (err == EAGAIN) return WSAEWOULDBLOCK;
  // POSIX errors of the same meaning as a row's own.
  switch (err) {
    case EPERM: return WSAEACCES;
    case ENFILE: return WSAEMFILE;
    // A broken pipe on a socket we never shut down ourselves means the peer
    // has torn the connection down.
    case EPIPE: return WSAECONNRESET;
    case ENOMEM: return WSAENOBUFS;
    default: break;
  }
  for (const auto& row : kWSocketErrors)
    if (row.posixErrno == err) return row.number;
  return WSABASEERR + err;
}

int WSocketErrorFromGai(int gaiError, int errnoValue) {
  switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_SERVICE: return WSANO_DATA;
    case EAI_SYSTEM: return errnoValue ? WSocketErrorFromErrno(errnoValue) : WSANO_RECOVERY;
    default: return WSANO_RECOVERY;
  }
}

}  // namespace pp::net
