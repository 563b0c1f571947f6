#include "pp/net/tls_session.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "pp/platform/text.h"

namespace pp::net {

namespace {

// The socket BIO writes with write(), which raises SIGPIPE on a connection
// the peer has reset; this one sends with MSG_NOSIGNAL instead.
int BioWrite(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n;
  do {
    n = ::send(BIO_get_fd(b, nullptr), data, static_cast<std::size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int BioRead(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n;
  do {
    n = ::recv(BIO_get_fd(b, nullptr), data, static_cast<std::size_t>(len), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
  // Acknowledge at once: a server whose small records after the handshake
  // (session tickets, then the reply) wait on its Nagle would otherwise
  // stall on our delayed acknowledgement for some 40 ms each time.
  if (n > 0) {
    const int on = 1;
    ::setsockopt(BIO_get_fd(b, nullptr), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }
  return static_cast<int>(n);
}

int BioPuts(BIO* b, const char* text) {
  const std::size_t len = std::char_traits<char>::length(text);
  return BioWrite(b, text, static_cast<int>(std::min<std::size_t>(len, INT_MAX)));
}

const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    const BIO_METHOD* base = BIO_s_socket();
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "pp socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_puts(m, BioPuts);
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    return m;
  }();
  return method;
}

bool IsAddress(const std::string& host) {
  in_addr a4{};
  in6_addr a6{};
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// The first error of the thread's OpenSSL queue, as text; the queue is emptied.
std::string TakeSslError() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return {};
  const char* reason = ERR_reason_error_string(e);
  return reason ? reason : "error " + std::to_string(e);
}

// The system's trusted certificates, read once in a thread of their own:
// parsing the bundle takes some 20 ms, which must not fall on the window's
// thread at the first send or receipt. Never freed, like the contexts.
class SystemTrust {
 public:
  static SystemTrust& instance() {
    // The library's own exit clean-up must run after this object's
    // destructor has joined the loader, so the library is set up first.
    static const int initialised = OPENSSL_init_ssl(0, nullptr);
    static SystemTrust* trust = new SystemTrust;
    static const Joiner joiner{trust, initialised};
    return *trust;
  }

  void start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    loader_ = std::thread([this] {
      X509_STORE* store = X509_STORE_new();
      if (store && X509_STORE_set_default_paths(store) != 1) ERR_clear_error();
      ERR_clear_error();
      std::lock_guard done(mutex_);
      store_ = store;
      loaded_ = true;
      ready_.notify_all();
    });
  }

  // The store, waiting for the loader if it is still reading; null when no
  // store could be made.
  X509_STORE* store() {
    start();
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return loaded_; });
    return store_;
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return loaded_;
  }

 private:
  SystemTrust() = default;
  // Joins the loader at exit, as the trust itself is never freed.
  struct Joiner {
    SystemTrust* trust;
    int initialised;
    ~Joiner() {
      if (trust->loader_.joinable()) trust->loader_.join();
    }
  };

  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool loaded_ = false;
  X509_STORE* store_ = nullptr;
  std::thread loader_;
};

// A store with the system's certificates and the extra CA file's: the
// system's own store stays shared by every session without one.
X509_STORE* StoreWithCaFile(X509_STORE* system, const std::string& caFile) {
  X509_STORE* own = X509_STORE_new();
  if (!own) return nullptr;
  if (system) {
    X509_STORE_lock(system);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(system);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      X509_OBJECT* o = sk_X509_OBJECT_value(objects, i);
      if (X509* cert = X509_OBJECT_get0_X509(o)) X509_STORE_add_cert(own, cert);
      else if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(o)) X509_STORE_add_crl(own, crl);
    }
    X509_STORE_unlock(system);
    // The hashed folder is read by lookup, certificate by certificate, as needed.
    if (X509_LOOKUP* dir = X509_STORE_add_lookup(own, X509_LOOKUP_hash_dir()))
      X509_LOOKUP_add_dir(dir, nullptr, X509_FILETYPE_DEFAULT);
  }
  ERR_clear_error();
  if (X509_STORE_load_file(own, caFile.c_str()) != 1) {
    ERR_clear_error();
    X509_STORE_free(own);
    return nullptr;
  }
  return own;
}

// One client context per extra CA file, made once: reading the trusted
// certificates is most of the cost of a new session. Contexts are kept for
// the process's life (never destroyed: freeing them after the library's own
// exit clean-up would crash); a file that cannot be read is tried again next
// time.
SSL_CTX* SharedContext(const std::string& caFile, bool& caFileBad) {
  static std::mutex mutex;
  static auto& contexts = *new std::map<std::string, SSL_CTX*>;
  caFileBad = false;
  X509_STORE* system = SystemTrust::instance().store();
  std::lock_guard lock(mutex);
  if (auto it = contexts.find(caFile); it != contexts.end()) {
    SSL_CTX_up_ref(it->second);
    return it->second;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (caFile.empty()) {
    if (system) SSL_CTX_set1_cert_store(ctx, system);
  } else if (X509_STORE* own = StoreWithCaFile(system, caFile)) {
    SSL_CTX_set_cert_store(ctx, own);
  } else {
    SSL_CTX_free(ctx);
    caFileBad = true;
    return nullptr;
  }
  contexts.emplace(caFile, ctx);
  SSL_CTX_up_ref(ctx);
  return ctx;
}

}  // namespace

void PreloadSystemTrust() { SystemTrust::instance().start(); }

bool SystemTrustReady() { return SystemTrust::instance().ready(); }

std::string TlsFailureText(TlsFailure failure, const std::string& host, const std::string& detail) {
  const std::string more = detail.empty() ? "" : " (" + detail + ")";
  switch (failure) {
    case TlsFailure::None: return {};
    case TlsFailure::Expired:
      return "Das Zertifikat des Servers ist abgelaufen oder noch nicht gültig" + more + ".";
    case TlsFailure::SelfSigned:
      return "Das Zertifikat des Servers ist selbst signiert und nicht vertrauenswürdig.";
    case TlsFailure::WrongName:
      return "Das Zertifikat des Servers gilt nicht für den Namen \"" + host + "\".";
    case TlsFailure::Untrusted:
      return "Das Zertifikat des Servers stammt von keiner vertrauenswürdigen Zertifizierungsstelle" + more + ".";
    case TlsFailure::CaFile:
      return "Die CA-Datei \"" + detail + "\" kann nicht gelesen werden.";
    case TlsFailure::Handshake:
      return "Die verschlüsselte Verbindung kam nicht zustande" + more + ".";
    case TlsFailure::Closed:
      return "Der Server hat die Verbindung während der Verschlüsselung beendet.";
    case TlsFailure::Io:
      return "Die Verbindung ist während der Verschlüsselung abgebrochen" + more + ".";
  }
  return {};
}

struct TlsSession::Impl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  bool shutdownSent = false;
  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

TlsSession::TlsSession(int fd, const std::string& host, const TlsSettings& settings)
    : impl_(std::make_unique<Impl>()), host_(host) {
  ERR_clear_error();
  bool caFileBad = false;
  impl_->ctx = SharedContext(settings.caFile, caFileBad);
  if (caFileBad) {
    Fail(TlsFailure::CaFile, TlsFailureText(TlsFailure::CaFile, host_, settings.caFile));
    return;
  }
  if (!impl_->ctx) {
    Fail(TlsFailure::Handshake, TlsFailureText(TlsFailure::Handshake, host_, TakeSslError()));
    return;
  }
  impl_->ssl = SSL_new(impl_->ctx);
  BIO* bio = impl_->ssl ? BIO_new(SocketMethod()) : nullptr;
  if (!bio) {
    Fail(TlsFailure::Handshake, TlsFailureText(TlsFailure::Handshake, host_, TakeSslError()));
    return;
  }
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  SSL_set_bio(impl_->ssl, bio, bio);
  SSL_set_mode(impl_->ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (IsAddress(host_)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(impl_->ssl), host_.c_str());
  } else {
    SSL_ctrl(impl_->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, host_.data());
    SSL_set_hostflags(impl_->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(impl_->ssl, host_.c_str());
  }
  SSL_set_connect_state(impl_->ssl);
}

TlsSession::~TlsSession() = default;

TlsSession::Status TlsSession::Fail(TlsFailure f, std::string reason) {
  if (failure_ == TlsFailure::None) {
    failure_ = f;
    reason_ = std::move(reason);
  }
  return Status::Failed;
}

TlsSession::Status TlsSession::Outcome(int rc, const char* what) {
  const int err = SSL_get_error(impl_->ssl, rc);
  const int sysErr = errno;
  switch (err) {
    case SSL_ERROR_WANT_READ: return Status::WantRead;
    case SSL_ERROR_WANT_WRITE: return Status::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return Status::Closed;
    default: break;
  }
  if (!established_) {
    const long verify = SSL_get_verify_result(impl_->ssl);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      const std::string detail = X509_verify_cert_error_string(verify);
      switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return Fail(TlsFailure::Expired, TlsFailureText(TlsFailure::Expired, host_));
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
          return Fail(TlsFailure::SelfSigned, TlsFailureText(TlsFailure::SelfSigned, host_));
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return Fail(TlsFailure::WrongName, TlsFailureText(TlsFailure::WrongName, host_));
        default:
          return Fail(TlsFailure::Untrusted, TlsFailureText(TlsFailure::Untrusted, host_, detail));
      }
    }
  }
  std::string detail = TakeSslError();
  if (err == SSL_ERROR_SYSCALL) {
    if (detail.empty() && (rc == 0 || sysErr == 0 || sysErr == ECONNRESET || sysErr == EPIPE)) {
      if (!established_) return Fail(TlsFailure::Closed, TlsFailureText(TlsFailure::Closed, host_));
      return Status::Closed;
    }
    if (detail.empty()) detail = std::string(what) + ": errno " + std::to_string(sysErr);
    return Fail(TlsFailure::Io, TlsFailureText(TlsFailure::Io, host_, detail));
  }
  // A peer that drops the connection without close_notify after the
  // handshake has simply ended it.
  if (established_ && detail == "unexpected eof while reading") return Status::Closed;
  if (!established_ && detail == "unexpected eof while reading")
    return Fail(TlsFailure::Closed, TlsFailureText(TlsFailure::Closed, host_));
  return Fail(TlsFailure::Handshake, TlsFailureText(TlsFailure::Handshake, host_, detail));
}

TlsSession::Status TlsSession::Handshake() {
  if (failure_ != TlsFailure::None) return Status::Failed;
  if (established_) return Status::Ok;
  ERR_clear_error();
  const int rc = SSL_do_handshake(impl_->ssl);
  if (rc == 1) {
    established_ = true;
    return Status::Ok;
  }
  return Outcome(rc, "handshake");
}

// A read or a write runs the handshake first while it is not done, so the
// first one after connecting may only step the handshake.
template <class Io>
TlsSession::Status TlsSession::Transfer(int size, const char* what, Io io) {
  bytes_ = 0;
  if (failure_ != TlsFailure::None) return Status::Failed;
  if (!established_) {
    const Status s = Handshake();
    if (s != Status::Ok) return s;
  }
  if (size <= 0) return Status::Ok;
  ERR_clear_error();
  const int rc = io(impl_->ssl, size);
  if (rc > 0) {
    bytes_ = rc;
    return Status::Ok;
  }
  return Outcome(rc, what);
}

TlsSession::Status TlsSession::Read(void* buffer, int size) {
  return Transfer(size, "read", [buffer](SSL* ssl, int n) { return SSL_read(ssl, buffer, n); });
}

TlsSession::Status TlsSession::Write(const void* data, int len) {
  return Transfer(len, "write", [data](SSL* ssl, int n) { return SSL_write(ssl, data, n); });
}

bool TlsSession::Pending() const { return impl_->ssl && SSL_pending(impl_->ssl) > 0; }

void TlsSession::Shutdown() {
  if (!impl_->ssl || !established_ || impl_->shutdownSent || failure_ != TlsFailure::None) return;
  impl_->shutdownSent = true;
  ERR_clear_error();
  SSL_shutdown(impl_->ssl);
  ERR_clear_error();
}

std::string TlsSession::Version() const {
  return established_ ? SSL_get_version(impl_->ssl) : std::string();
}

std::string TlsSession::Cipher() const {
  if (!established_) return {};
  const char* name = SSL_get_cipher_name(impl_->ssl);
  return name ? name : "";
}

std::string TlsSession::PeerSubject() const {
  if (!established_) return {};
  X509* cert = SSL_get1_peer_certificate(impl_->ssl);
  if (!cert) return {};
  std::string out;
  if (BIO* mem = BIO_new(BIO_s_mem())) {
    X509_NAME_print_ex(mem, X509_get_subject_name(cert), 0,
                       XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_CTRL);
    char* p = nullptr;
    const long n = BIO_get_mem_data(mem, &p);
    if (n > 0 && p) out.assign(p, static_cast<std::size_t>(n));
    BIO_free(mem);
  }
  X509_free(cert);
  // A hostile subject must not bring control characters into a log line:
  // C0 and DEL as bytes, the C1 range as the UTF-8 the conversion made of it.
  return replaceWhere(out, controlAt, '?');
}

}  // namespace pp::net
