// The TLS session against the real test servers' listeners: the good
// certificate from the test CA, and the refusals a user must be told about.
#include "pp/net/tls_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/testing/child_process.h"
#include "pp/testing/env_override.h"
#include "pp/testing/temp_dir.h"

namespace pp::net {
namespace {

using testsupport::MailEnv;
using Status = TlsSession::Status;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int ConnectNonBlocking(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  const int flags = 1;
  ::ioctl(fd, FIONBIO, &flags);
  return fd;
}

// Calls step until it is no longer waiting, polling for what it asked;
// at most 200 waits of 50 ms, so a stalled peer ends the test.
template <class Step>
Status Drive(int fd, Step step) {
  Status s = step();
  for (int i = 0; i < 200 && (s == Status::WantRead || s == Status::WantWrite); ++i) {
    pollfd p{fd, static_cast<short>(s == Status::WantRead ? POLLIN : POLLOUT), 0};
    ::poll(&p, 1, 50);
    s = step();
  }
  return s;
}

// Reads one reply line (up to LF) over the session.
std::string ReadLine(int fd, TlsSession& tls) {
  std::string line;
  char c = 0;
  while (line.size() < 1000) {
    if (Drive(fd, [&] { return tls.Read(&c, 1); }) != Status::Ok) break;
    line += c;
    if (c == '\n') break;
  }
  return line;
}

TEST(TlsSessionTest, GoodCertificateByAddressAndByNameThenTheServerSpeaks) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = MailEnv::get().tls();
  struct Case {
    std::uint16_t port;
    std::string host;
    std::string greeting;
  } cases[] = {
      {tls.smtpsPort, "127.0.0.1", "220 "},
      {tls.smtpsPort, "localhost", "220 "},
      {tls.pop3sPort, "127.0.0.1", "+OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    Fd fd{ConnectNonBlocking(c.port)};
    ASSERT_GE(fd.fd, 0);
    TlsSession session(fd.fd, c.host, {tls.caFile});
    ASSERT_EQ(Drive(fd.fd, [&] { return session.Handshake(); }), Status::Ok) << session.Reason();
    EXPECT_TRUE(session.Version() == "TLSv1.3" || session.Version() == "TLSv1.2") << session.Version();
    EXPECT_FALSE(session.Cipher().empty());
    EXPECT_NE(session.PeerSubject().find("CN=" + tls.hostname), std::string::npos) << session.PeerSubject();
    EXPECT_EQ(ReadLine(fd.fd, session).rfind(c.greeting, 0), 0u);
    const std::string quit = "QUIT\r\n";
    EXPECT_EQ(Drive(fd.fd, [&] { return session.Write(quit.data(), static_cast<int>(quit.size())); }), Status::Ok);
    EXPECT_EQ(session.Bytes(), static_cast<int>(quit.size()));
    session.Shutdown();
  }
}

// The system's store is read once, aside, while sessions with and without an
// extra CA file start from several threads: a session with the file trusts
// the test CA, one without it does not, even after the file was read.
TEST(TlsSessionTest, TheSystemStoreIsReadOnceAsideAndTheExtraCaFileStaysWithItsSessions) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = MailEnv::get().tls();
  struct Case {
    std::string caFile;
    Status status;
    TlsFailure failure;
  };
  const Case cases[] = {
      {tls.caFile, Status::Ok, TlsFailure::None},
      {"", Status::Failed, TlsFailure::Untrusted},
      {tls.caFile, Status::Ok, TlsFailure::None},
      {"", Status::Failed, TlsFailure::Untrusted},
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { PreloadSystemTrust(); });
  for (auto& t : threads) t.join();
  threads.clear();
  Status status[std::size(cases)];
  TlsFailure failure[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      Fd fd{ConnectNonBlocking(tls.smtpsPort)};
      TlsSession session(fd.fd, "127.0.0.1", {cases[i].caFile});
      status[i] = Drive(fd.fd, [&] { return session.Handshake(); });
      failure[i] = session.Failure();
      session.Shutdown();
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(status[i], cases[i].status);
    EXPECT_EQ(failure[i], cases[i].failure);
  }
  EXPECT_TRUE(SystemTrustReady());
}

// The store read aside is the system's: with the test CA as the system's
// bundle, a session without a CA file of its own trusts the server. Run in
// a child process, whose store is read after the variable is set.
TEST(TlsSessionTest, TheStoreReadAsideIsTheSystems) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = MailEnv::get().tls();
  if (std::getenv("PP_TLS_SYSTEM_STORE_CHILD")) {
    PreloadSystemTrust();
    Fd fd{ConnectNonBlocking(tls.smtpsPort)};
    TlsSession session(fd.fd, "127.0.0.1", {});
    EXPECT_EQ(Drive(fd.fd, [&] { return session.Handshake(); }), Status::Ok) << session.Reason();
    return;
  }
  pp::test::EnvOverride env({{"SSL_CERT_FILE", tls.caFile}, {"PP_TLS_SYSTEM_STORE_CHILD", "1"}});
  pp::test::ChildProcess child({"/proc/self/exe", "--gtest_filter=TlsSessionTest.TheStoreReadAsideIsTheSystems"});
  const auto out = child.readAll();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(child.wait(), 0) << *out;
  EXPECT_NE(out->find("[  PASSED  ] 1 test"), std::string::npos) << *out;
}

TEST(TlsSessionTest, RefusedCertificatesNameTheirReason) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = MailEnv::get().tls();
  struct Case {
    const char* what;
    std::uint16_t port;
    std::string host;
    std::string caFile;
    TlsFailure failure;
    std::string inReason;
  } cases[] = {
      {"certificate for another name", tls.smtpsWrongNamePort, "127.0.0.1", tls.caFile, TlsFailure::WrongName,
       "gilt nicht für den Namen \"127.0.0.1\""},
      {"good certificate, other host name typed", tls.smtpsPort, "other.chess.test", tls.caFile,
       TlsFailure::WrongName, "\"other.chess.test\""},
      {"self-signed", tls.smtpsSelfSignedPort, "127.0.0.1", tls.caFile, TlsFailure::SelfSigned, "selbst signiert"},
      {"expired", tls.smtpsExpiredPort, "127.0.0.1", tls.caFile, TlsFailure::Expired, "abgelaufen"},
      {"test CA not trusted", tls.smtpsPort, "127.0.0.1", "", TlsFailure::Untrusted,
       "keiner vertrauenswürdigen Zertifizierungsstelle"},
      {"CA file missing", tls.smtpsPort, "127.0.0.1", "/nonexistent/ca.pem", TlsFailure::CaFile,
       "\"/nonexistent/ca.pem\" kann nicht gelesen werden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fd fd{ConnectNonBlocking(c.port)};
    ASSERT_GE(fd.fd, 0);
    TlsSession session(fd.fd, c.host, {c.caFile});
    EXPECT_EQ(Drive(fd.fd, [&] { return session.Handshake(); }), Status::Failed);
    EXPECT_FALSE(session.Established());
    EXPECT_EQ(session.Failure(), c.failure);
    EXPECT_NE(session.Reason().find(c.inReason), std::string::npos) << session.Reason();
    // Nothing more goes over a refused session.
    EXPECT_EQ(session.Write("x", 1), Status::Failed);
    EXPECT_TRUE(session.PeerSubject().empty());
  }
}

TEST(TlsSessionTest, APeerThatSpeaksPlainTextOrHangsUpFailsTheHandshake) {
  struct Case {
    const char* what;
    bool plainText;
    TlsFailure failure;
  } cases[] = {
      {"plain-text greeting", true, TlsFailure::Handshake},
      {"closed at once", false, TlsFailure::Closed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScriptedPeer peer;
    if (c.plainText) peer.send("220 plain.test ESMTP\r\n").pause(std::chrono::milliseconds(200));
    peer.expectLine().close();
    peer.start();
    Fd fd{ConnectNonBlocking(peer.port())};
    ASSERT_GE(fd.fd, 0);
    TlsSession session(fd.fd, "127.0.0.1", {});
    EXPECT_EQ(Drive(fd.fd, [&] { return session.Handshake(); }), Status::Failed);
    EXPECT_EQ(session.Failure(), c.failure) << session.Reason();
    EXPECT_FALSE(session.Reason().empty());
    peer.stop();
  }
}

// The name the user typed goes to the server in the hello (SNI), so a
// server with several names can show the right certificate; an address
// never does (the extension is for names only).
TEST(TlsSessionTest, TheHelloNamesTheServerButNeverAnAddress) {
  struct Case {
    std::string host;
    bool named;
  } cases[] = {{"sni.chess.test", true}, {"127.0.0.1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    testsupport::ScriptedPeer peer(std::chrono::seconds(2));
    peer.waitForClose();
    peer.start();
    {
      Fd fd{ConnectNonBlocking(peer.port())};
      ASSERT_GE(fd.fd, 0);
      TlsSession session(fd.fd, c.host, {});
      EXPECT_EQ(session.Handshake(), Status::WantRead);
      // Until the hello has been read; the client then hangs up.
      for (int i = 0; i < 500 && peer.received().size() < 100; ++i) ::poll(nullptr, 0, 10);
    }
    ASSERT_TRUE(peer.waitDone());
    const std::string hello = peer.received();
    ASSERT_GE(hello.size(), 100u);
    EXPECT_EQ(hello[0], '\x16') << "not a TLS handshake record";
    EXPECT_EQ(hello.find(c.host) != std::string::npos, c.named);
  }
}

// A certificate made here with control characters in its subject (ESC and
// BEL of a terminal's title sequence, and U+009B, the one-character CSI),
// shown once by a small TLS server on a thread: none of them comes out.
TEST(TlsSessionTest, ControlCharactersOfTheSubjectDoNotComeOut) {
  pp::test::TempDir dir("tls-subject");
  const std::string key = dir.path("key.pem"), cert = dir.path("cert.pem");
  pp::test::ChildProcess req({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-utf8", "-subj",
                              "/O=Evil\x1b]0;title\x07\xc2\x9b" "2J/CN=localhost", "-addext",
                              "subjectAltName=DNS:localhost"});
  ASSERT_EQ(req.wait(), 0);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof sa;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  Fd listening{listener};

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM), 1);
  std::thread server([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;
    Fd conn{::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)};
    const timeval limit{5, 0};
    ::setsockopt(conn.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, conn.fd);
    if (SSL_accept(ssl) == 1) {
      char c = 0;
      SSL_read(ssl, &c, 1);  // until the client goes
    }
    SSL_free(ssl);
  });

  Fd fd{ConnectNonBlocking(ntohs(sa.sin_port))};
  ASSERT_GE(fd.fd, 0);
  std::string subject;
  {
    TlsSession session(fd.fd, "localhost", {cert});
    EXPECT_EQ(Drive(fd.fd, [&] { return session.Handshake(); }), Status::Ok) << session.Reason();
    subject = session.PeerSubject();
    EXPECT_EQ(session.Facts().subject, subject);
    session.Shutdown();
  }
  ::shutdown(fd.fd, SHUT_RDWR);
  server.join();
  SSL_CTX_free(ctx);

  EXPECT_NE(subject.find("CN=localhost"), std::string::npos) << subject;
  EXPECT_NE(subject.find("title"), std::string::npos) << subject;
  std::size_t control = std::string::npos;  // the first C0, DEL or (as UTF-8) C1 character
  for (std::size_t i = 0; i < subject.size() && control == std::string::npos; ++i) {
    const auto c = static_cast<unsigned char>(subject[i]);
    const auto next = i + 1 < subject.size() ? static_cast<unsigned char>(subject[i + 1]) : 0;
    if (c < 0x20 || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) control = i;
  }
  EXPECT_EQ(control, std::string::npos) << subject;
}

}  // namespace
}  // namespace pp::net
