#pragma once
// TlsSession: TLS (1.2 or newer) over an already connected, non-blocking
// socket descriptor, driven by the caller's readiness notices. Every call
// returns at once: when it needs the descriptor readable or writable it says
// so, and the caller calls again once the loop reports that.
//
// The server's certificate is checked against the system's CA store (plus an
// optional extra CA file) and against the host name the user gave, which is
// also sent as SNI. A refusal names its reason in German.

#include <memory>
#include <string>

namespace pp::net {

struct TlsSettings {
  std::string caFile;  // extra trusted CAs (PEM), besides the system's; empty: none
};

// What an established session is, for a caller that judges or shows it:
// "TLSv1.3", "TLS_AES_256_GCM_SHA384", "O=Example, CN=mail.example.org".
struct TlsFacts {
  std::string version;
  std::string cipher;
  std::string subject;  // without control characters (see PeerSubject)
};

// Why a session failed.
enum class TlsFailure {
  None,
  Expired,        // the certificate's validity has ended (or not yet begun)
  SelfSigned,     // signed by itself, and not trusted as such
  WrongName,      // not made out for the host name
  Untrusted,      // its issuer is not a trusted CA
  CaFile,         // the extra CA file could not be read
  Handshake,      // the handshake failed otherwise (protocol, ciphers, ...)
  Closed,         // the peer closed the connection mid-handshake
  Io,             // the socket failed
};

class TlsSession {
 public:
  enum class Status {
    Ok,         // done (for Read/Write: Bytes() bytes moved)
    WantRead,   // call again once the descriptor is readable
    WantWrite,  // call again once the descriptor is writable
    Closed,     // the peer ended the TLS stream (or the connection)
    Failed,     // see Failure() and Reason()
  };

  // `host` is what the user typed: a name (checked and sent as SNI) or a
  // dotted address (checked against the certificate's IP entries). The
  // descriptor stays the caller's: the session never closes it.
  TlsSession(int fd, const std::string& host, const TlsSettings& settings);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  Status Handshake();
  bool Established() const { return established_; }

  // Reads up to size bytes of plain text.
  Status Read(void* buffer, int size);
  // Writes len bytes (all or none is taken; call again with the same bytes
  // after WantRead/WantWrite).
  Status Write(const void* data, int len);
  int Bytes() const { return bytes_; }
  // Plain-text bytes already decrypted and waiting to be read.
  bool Pending() const;
  // Sends close_notify once; does not wait for the peer's.
  void Shutdown();

  // After the handshake: "TLSv1.3", "TLS_AES_256_GCM_SHA384",
  // "O=Example, CN=mail.example.org".
  std::string Version() const;
  std::string Cipher() const;
  // The subject's control characters (C0, DEL, C1) become "?": the name
  // comes from the peer and goes into log lines and onto terminals.
  std::string PeerSubject() const;
  // The three together; empty fields before the handshake.
  TlsFacts Facts() const { return {Version(), Cipher(), PeerSubject()}; }

  TlsFailure Failure() const { return failure_; }
  // German, one sentence, e.g. "Das Zertifikat des Servers ist abgelaufen."
  const std::string& Reason() const { return reason_; }

 private:
  struct Impl;
  Status Fail(TlsFailure f, std::string reason);
  Status Outcome(int rc, const char* what);
  // Read and Write: `io` moves up to `size` bytes once the handshake is done.
  template <class Io>
  Status Transfer(int size, const char* what, Io io);

  std::unique_ptr<Impl> impl_;
  std::string host_;
  bool established_ = false;
  int bytes_ = 0;
  TlsFailure failure_ = TlsFailure::None;
  std::string reason_;
};

// Starts reading the system's CA store in a thread of its own, once; the
// first session waits for it only if it is not done by then. Without this
// call the first session reads it itself.
void PreloadSystemTrust();
// Whether the system's CA store has been read.
bool SystemTrustReady();

// The German reason for a failure kind, with the host name where it matters.
std::string TlsFailureText(TlsFailure failure, const std::string& host, const std::string& detail = {});

}  // namespace pp::net
