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

#include <string>

#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/scripted_peer.h"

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

}  // namespace
}  // namespace pp::net
