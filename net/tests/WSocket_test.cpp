#include "pp/net/WSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp/platform/poll_loop.h"

namespace pp::net {
namespace {

using namespace std::chrono_literals;

// The server end of one loopback connection, driven from the test thread.
class ServerConn {
 public:
  explicit ServerConn(int fd) : fd_(fd) { ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  ~ServerConn() { Close(); }
  ServerConn(const ServerConn&) = delete;
  ServerConn& operator=(const ServerConn&) = delete;

  void SendAll(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      const ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
      } else {
        pollfd p{fd_, POLLOUT, 0};
        ASSERT_GT(::poll(&p, 1, 5000), 0) << "peer stopped reading";
      }
    }
  }
  // Reads what is there without waiting; remembers the end of the stream.
  void Drain() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        received.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) ended = true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        ended = true;
        reset = errno == ECONNRESET;
      }
      return;
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of a FIN.
  void Reset() {
    linger lg{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    Close();
  }

  std::string received;
  bool ended = false;
  bool reset = false;  // the end came as a reset

 private:
  int fd_;
};

// A listening socket on 127.0.0.1 with a port the system picks.
class Listener {
 public:
  explicit Listener(bool listening = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("bind");
    if (listening && ::listen(fd_, 4) != 0) throw std::runtime_error("listen");
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::string Port() const { return std::to_string(port_); }
  std::unique_ptr<ServerConn> Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return nullptr;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return c < 0 ? nullptr : std::make_unique<ServerConn>(c);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Records the socket's events in order, as text.
struct Recorder {
  std::vector<std::string> events;
  int closed = 0;
  int closedError = -1;
  int connectedError = -1;
  int lookupError = -1;
  std::string data;

  void Attach(TWSocket& s) {
    s.OnSessionConnected = [this](TWSocket&, std::uint16_t e) {
      connectedError = e;
      events.push_back("connected " + std::to_string(e));
    };
    s.OnSessionClosed = [this](TWSocket&, std::uint16_t e) {
      ++closed;
      closedError = e;
      events.push_back("closed " + std::to_string(e));
    };
    s.OnDnsLookupDone = [this](TWSocket&, std::uint16_t e) {
      lookupError = e;
      events.push_back("lookup " + std::to_string(e));
    };
    s.OnChangeState = [this](TWSocket&, TSocketState, TSocketState n) {
      events.push_back("state " + std::to_string(static_cast<int>(n)));
    };
    s.OnDataAvailable = [this](TWSocket& sock, std::uint16_t) { data += sock.ReceiveStr(); };
  }
};

class WSocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    loop.runUntil([] { return false; }, 20ms);  // let posted notices run out
    EXPECT_EQ(loop.liveHandles(), 0u);
  }
  bool Run(const std::function<bool()>& pred) { return loop.runUntil(pred, 5s); }

  // Connects s to the listener, its events going to r, and returns the
  // server end.
  std::unique_ptr<ServerConn> ConnectTo(TWSocket& s, Recorder& r) {
    r.Attach(s);
    s.SetAddr("127.0.0.1");
    s.SetPort(l.Port());
    s.Connect();
    EXPECT_TRUE(Run([&] { return r.connectedError >= 0; }));
    EXPECT_EQ(r.connectedError, 0);
    return l.Accept();
  }

  // A socket with its events recorded, connected to the listener, and the
  // server end. Throws, failing the test, when no connection came.
  struct Connection {
    explicit Connection(WSocketTest& t) : s(t.loop), server(t.ConnectTo(s, r)) {
      if (!server) throw std::runtime_error("the listener got no connection");
    }
    TWSocket s;
    Recorder r;
    std::unique_ptr<ServerConn> server;
  };

  pp::PollLoop loop;
  Listener l;
};

TEST(WSocketErrors, DescriptionsAndMapping) {
  const std::pair<int, const char*> texts[] = {
      {0, "No Error"},
      {10004, "Interrupted system call"},
      {10035, "Operation would block"},
      {10047, "Address family not supported by protocol family"},
      {10053, "Connection aborted"},
      {10054, "Connection reset by peer"},
      {10057, "Socket is not connected"},
      {10059, "Too many references: can't splice"},
      {10061, "Connection refused"},
      {10069, "Disc quota exceeded"},
      {10092, "WinSock DLL cannot support this application"},
      {10093, "WinSock not initialized"},
      {11001, "Host not found"},
      {11002, "Non-authoritative host not found"},
      {11003, "Non-recoverable error"},
      {11004, "No Data"},
      {10072, "Not a WinSock error"},
      {-1, "Not a WinSock error"},
  };
  for (const auto& [n, text] : texts) EXPECT_EQ(WSocketErrorDesc(n), text) << n;

  const std::pair<int, int> errnos[] = {
      {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EAGAIN, 10035}, {EINPROGRESS, 10036},
      {ENOTCONN, 10057},     {ETIMEDOUT, 10060},  {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048},
      {EINTR, 10004},        {EPIPE, 10054},      {0, 0},
  };
  for (const auto& [e, w] : errnos) EXPECT_EQ(WSocketErrorFromErrno(e), w) << e;
  EXPECT_EQ(WSocketErrorFromGai(EAI_NONAME), 11001);
  EXPECT_EQ(WSocketErrorFromGai(EAI_AGAIN), 11002);
  EXPECT_EQ(WSocketErrorFromGai(EAI_FAIL), 11003);
  EXPECT_EQ(WSocketErrorFromGai(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(WSocketErrors, EveryRowOfTheTableGivesItsTextAndItsErrno) {
  std::set<int> numbers;
  for (const auto& row : kWSocketErrors) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(numbers.insert(row.number).second) << "number twice in the table";
    EXPECT_EQ(WSocketErrorDesc(row.number), row.text);
    EXPECT_EQ(WSocketErrorText(row.number),
              std::string(row.text) + " (Winsock error #" + std::to_string(row.number) + ")");
    if (row.posixErrno != 0) {
      EXPECT_EQ(WSocketErrorFromErrno(row.posixErrno), row.number);
    }
  }
  EXPECT_EQ(numbers.size(), 50u);
}

TEST(WSocketBuffer, ChunkReusedOnceRead) {
  TBuffer b(4);
  EXPECT_EQ(b.Write("abcdef", 6), 4);
  EXPECT_EQ(b.Write("x", 1), 0);
  b.Remove(3);
  EXPECT_EQ(b.Peek(), "d");
  b.Remove(1);
  EXPECT_EQ(b.Write("xyz", 3), 3);  // both positions went back to 0
  EXPECT_EQ(b.Peek(), "xyz");
  EXPECT_EQ(TBuffer(0).Size(), 1514);
}

TEST_F(WSocketTest, ConnectExchangeAndClose) {
  TWSocket s(loop);
  Recorder r;
  bool inSend = false;
  int sentEvents = 0;
  s.OnDataSent = [&](TWSocket&, std::uint16_t e) {
    EXPECT_FALSE(inSend);
    EXPECT_EQ(e, 0);
    ++sentEvents;
  };

  auto server = ConnectTo(s, r);
  ASSERT_TRUE(server);
  EXPECT_EQ(r.events, (std::vector<std::string>{"state 1", "state 3", "state 4", "connected 0"}));
  EXPECT_EQ(s.State(), wsConnected);
  EXPECT_EQ(s.PeerAddr(), "127.0.0.1");
  EXPECT_EQ(s.PeerPort(), l.Port());

  server->SendAll("220 hello\r\n");
  ASSERT_TRUE(Run([&] { return r.data.size() == 11; }));
  EXPECT_EQ(r.data, "220 hello\r\n");
  EXPECT_EQ(s.ReadCount(), 11);
  char none[4];
  EXPECT_EQ(s.Receive(none, sizeof none), -1);  // nothing there, no waiting
  EXPECT_EQ(s.LastError(), 10035);

  inSend = true;
  EXPECT_EQ(s.SendText("QUIT\r\n"), 6);
  inSend = false;
  EXPECT_EQ(sentEvents, 0);
  ASSERT_TRUE(Run([&] {
    server->Drain();
    return sentEvents == 1 && server->received == "QUIT\r\n";
  }));

  r.events.clear();
  s.Close();
  EXPECT_EQ(r.events, (std::vector<std::string>{"state 7", "closed 0"}));
  EXPECT_EQ(s.State(), wsClosed);
  EXPECT_EQ(s.Addr(), "");  // settings are back at their defaults
  EXPECT_EQ(s.Port(), "");
  EXPECT_EQ(s.PeerAddr(), "error");
  ASSERT_TRUE(Run([&] {
    server->Drain();
    return server->ended;
  }));
  s.Close();  // nothing open any more: nothing reported
  EXPECT_EQ(r.closed, 1);
}

TEST_F(WSocketTest, SettingsRefusedUnlessClosed) {
  Connection c(*this);

  const std::pair<std::function<void()>, const char*> setters[] = {
      {[&] { c.s.SetAddr("x"); }, "Cannot change Addr if not closed"},
      {[&] { c.s.SetPort("25"); }, "Cannot change Port if not closed"},
      {[&] { c.s.SetProto("udp"); }, "Cannot change Proto if not closed"},
      {[&] { c.s.SetLocalAddr("127.0.0.1"); }, "Cannot change LocalAddr if not closed"},
      {[&] { c.s.SetLocalPort("0"); }, "Cannot change LocalPort if not closed"},
      {[&] { c.s.Connect(); }, "Connect: Socket already in use"},
  };
  for (const auto& [call, text] : setters) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << text;
    } catch (const ESocketException& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  EXPECT_EQ(c.s.Addr(), "127.0.0.1");

  // With OnError assigned the failure goes there instead.
  int errors = 0;
  c.s.OnError = [&](TWSocket&) { ++errors; };
  c.s.SetPort("110");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(c.s.LastErrorMessage(), "Cannot change Port if not closed");
  EXPECT_EQ(c.s.Port(), l.Port());
  c.s.Abort();
}

TEST_F(WSocketTest, ConnectRefusalsBeforeAnythingIsSent) {
  TWSocket s(loop);
  auto message = [&](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const ESocketException& e) {
      return e.what();
    }
    return "(none)";
  };
  EXPECT_EQ(message([&] { s.Connect(); }), "Connect: No Port Specified");
  s.SetPort(" 25 ");
  EXPECT_EQ(s.Port(), "25");
  EXPECT_EQ(message([&] { s.Connect(); }), "Connect: No IP Address Specified");
  s.SetAddr("1.2.3");
  EXPECT_EQ(message([&] { s.Connect(); }), "connect: WSocketResolveHost: '1.2.3' Invalid IP address.");
  s.SetAddr("127.0.0.1");
  s.SetPort("nosuchservice");
  EXPECT_EQ(message([&] { s.Connect(); }),
            "connect: WSocketResolvePort: Cannot convert port 'nosuchservice', Error #11004");
  s.SetPort("25");
  s.SetProto("");
  EXPECT_EQ(message([&] { s.Connect(); }), "Connect: No Protocol Specified");
  EXPECT_EQ(message([&] { s.SetLocalAddr("localhost"); }), "SetLocalAddr(): Invalid IP address");
  EXPECT_EQ(message([&] { s.SendText("x"); }),
            "Error 10057 in function Send\r\nSocket is not connected");
  EXPECT_EQ(message([&] { s.DnsLookup(""); }), "DNS lookup: invalid host name.");
  EXPECT_EQ(s.State(), wsClosed);
  // A local address of no interface here: the socket made for it is closed
  // again, so the next Connect does not find one in use.
  s.SetProto("tcp");
  s.SetLocalAddr("192.0.2.1");
  EXPECT_EQ(message([&] { s.Connect(); }), "winsock.bind failed, error #10049");
  EXPECT_EQ(s.State(), wsClosed);
  EXPECT_EQ(loop.liveHandles(), 0u);
  s.SetLocalAddr("");
  EXPECT_EQ(message([&] { s.Connect(); }).find("in use"), std::string::npos);
  s.Abort();
  const std::string host = s.LocalHostName();
  EXPECT_FALSE(host.empty());
  EXPECT_LE(host.size(), 63u);

  int errors = 0;
  s.OnError = [&](TWSocket&) { ++errors; };
  EXPECT_EQ(s.SendText("x"), -1);
  EXPECT_EQ(s.LastError(), 10057);
  EXPECT_EQ(s.SendText(""), 0);
  EXPECT_EQ(errors, 1);
  char c;
  EXPECT_EQ(s.Receive(&c, 1), -1);
}

TEST_F(WSocketTest, RefusedConnectionReportsOnceAndCloses) {
  Listener bound(false);  // bound but not listening: connects are refused
  TWSocket s(loop);
  Recorder r;
  r.Attach(s);
  s.SetAddr("127.0.0.1");
  s.SetPort(bound.Port());
  s.Connect();
  ASSERT_TRUE(Run([&] { return r.closed > 0; }));
  EXPECT_EQ(r.connectedError, 10061);
  EXPECT_EQ(WSocketErrorDesc(r.connectedError), "Connection refused");
  // A failed connect passes through wsConnected before it is closed.
  EXPECT_EQ(r.events, (std::vector<std::string>{"state 1", "state 3", "state 4", "connected 10061",
                                                "state 7", "closed 0"}));
  EXPECT_EQ(s.State(), wsClosed);
  EXPECT_EQ(s.Addr(), "");
}

TEST_F(WSocketTest, DnsLookup) {
  TWSocket s(loop);
  Recorder r;
  r.Attach(s);

  // A dotted address answers inside the call.
  s.DnsLookup("127.0.0.1");
  EXPECT_EQ(r.lookupError, 0);
  EXPECT_EQ(s.DnsResult(), "127.0.0.1");

  // A name is looked up without blocking: the answer comes from the loop.
  r.lookupError = -1;
  s.DnsLookup("localhost");
  EXPECT_EQ(r.lookupError, -1);
  EXPECT_EQ(s.DnsResult(), "");
  ASSERT_TRUE(Run([&] { return r.lookupError >= 0; }));
  EXPECT_EQ(r.lookupError, 0);
  EXPECT_EQ(s.DnsResult(), "127.0.0.1");
  ASSERT_FALSE(s.DnsResultList().empty());
  EXPECT_EQ(s.DnsResultList().front(), "127.0.0.1");

  // A name no resolver can know (empty labels) fails without asking a server.
  r.lookupError = -1;
  s.DnsLookup("no..such..host");
  ASSERT_TRUE(Run([&] { return r.lookupError >= 0; }));
  EXPECT_EQ(r.lookupError, 11001);
  EXPECT_EQ(WSocketErrorDesc(r.lookupError), "Host not found");
  EXPECT_EQ(s.DnsResult(), "");

  // Cancelling ends the lookup at once with 10004, and the late answer is dropped.
  r.events.clear();
  s.DnsLookup("localhost");
  s.CancelDnsLookup();
  EXPECT_EQ(r.events, (std::vector<std::string>{"lookup 10004"}));
  loop.runUntil([] { return false; }, 100ms);
  EXPECT_EQ(r.events.size(), 1u);
}

TEST_F(WSocketTest, DestroyedWhileBusyRaisesNothing) {
  int answers = 0;
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_unique<TWSocket>(loop);
    s->OnDnsLookupDone = [&](TWSocket&, std::uint16_t) { ++answers; };
    s->DnsLookup("localhost");
    s.reset();
  }
  loop.runUntil([] { return false; }, 100ms);
  EXPECT_EQ(answers, 0);

  auto s = std::make_unique<TWSocket>(loop);
  Recorder r;
  auto server = ConnectTo(*s, r);
  ASSERT_TRUE(server);
  s->SendText("HELO x\r\n");
  r.events.clear();
  s.reset();
  EXPECT_EQ(r.events, std::vector<std::string>{});
  ASSERT_TRUE(Run([&] {
    server->Drain();
    return server->ended;
  }));
}

TEST_F(WSocketTest, LargeSendArrivesWholeAndDataSentAfterDrain) {
  Connection c(*this);

  std::string payload(3 * 1024 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 23);
  std::int64_t reported = 0;
  c.s.OnSendData = [&](TWSocket&, int n) { reported += n; };
  int sentEvents = 0;
  c.s.OnDataSent = [&](TWSocket& sock, std::uint16_t) {
    EXPECT_EQ(sock.BufferedByteCount(), 0u);
    // Sending the next piece from here must not recurse.
    if (++sentEvents == 1) sock.SendText("END");
  };

  EXPECT_EQ(c.s.Send(payload.data(), static_cast<int>(payload.size())), static_cast<int>(payload.size()));
  EXPECT_EQ(sentEvents, 0);
  ASSERT_TRUE(Run([&] {
    c.server->Drain();
    return sentEvents == 2 && c.server->received.size() == payload.size() + 3;
  }));
  EXPECT_TRUE(c.server->received == payload + "END");
  EXPECT_EQ(reported, static_cast<std::int64_t>(payload.size() + 3));
  c.s.Close();
}

// After a farewell the socket closes in order: a peer that reads only a
// while later still gets every byte, then the end of the stream, never a
// reset; also when the socket is destroyed right after. The dropping close
// stays what it is, for abandoning a request.
TEST_F(WSocketTest, AfterAFarewellEverythingArrivesThenAnEndNotAReset) {
  const std::string big = std::string(4 * 1024 * 1024, 'm') + "QUIT\r\n";
  const std::string quit = "QUIT\r\n";
  enum How { Orderly, OrderlyThenDestroyed, Dropping };
  struct Case {
    const char* name;
    How how;
    const std::string& bytes;
  } cases[] = {{"orderly", Orderly, big}, {"orderly, then destroyed", OrderlyThenDestroyed, quit},
               {"dropping", Dropping, big}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = std::make_unique<Connection>(*this);
    std::unique_ptr<ServerConn> server = std::move(conn->server);
    ASSERT_EQ(conn->s.Send(c.bytes.data(), static_cast<int>(c.bytes.size())), static_cast<int>(c.bytes.size()));
    if (c.how == Dropping) conn->s.Close();
    else conn->s.Shutdown(5s);
    if (c.how == OrderlyThenDestroyed) conn.reset();
    // The peer reads nothing for a while.
    loop.runUntil([] { return false; }, 200ms);
    ASSERT_TRUE(Run([&] {
      server->Drain();
      return server->ended || server->received.size() == c.bytes.size();
    }));
    EXPECT_EQ(server->reset, c.how == Dropping);
    if (c.how == Dropping) {
      EXPECT_LT(server->received.size(), c.bytes.size());
      continue;
    }
    EXPECT_EQ(server->received.size(), c.bytes.size());
    EXPECT_TRUE(server->received == c.bytes);
    if (c.how == OrderlyThenDestroyed) {
      EXPECT_TRUE(Run([&] {
        server->Drain();
        return server->ended;
      }));
      EXPECT_FALSE(server->reset);
    } else {
      // The peer's end closes the socket, which reports it once, as closed in order.
      EXPECT_EQ(conn->r.closed, 0);
      server->Close();
      ASSERT_TRUE(Run([&] { return conn->r.closed == 1; }));
      EXPECT_EQ(conn->r.closedError, 0);
      EXPECT_EQ(conn->s.State(), wsClosed);
      EXPECT_FALSE(conn->s.ShuttingDown());
    }
  }
}

// A peer that never closes: the orderly close ends by itself after its limit.
TEST_F(WSocketTest, AnOrderlyCloseEndsByItselfWhenThePeerStaysOpen) {
  Connection c(*this);
  c.s.SendText("QUIT\r\n");
  c.s.Shutdown(100ms);
  ASSERT_TRUE(Run([&] { return c.r.closed == 1; }));
  EXPECT_EQ(c.s.State(), wsClosed);
  c.server->Drain();
  EXPECT_EQ(c.server->received, "QUIT\r\n");
  EXPECT_TRUE(c.server->ended);
  EXPECT_FALSE(c.server->reset);
}

TEST_F(WSocketTest, PeerClosesAfterLastBytes) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "+OK line " + std::to_string(i) + "\r\n";
  // A reader taking small pieces still gets everything before the close;
  // without a reader the bytes are read and dropped.
  for (bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "reader" : "no reader");
    Connection c(*this);
    c.s.OnDataAvailable = nullptr;
    if (reader)
      c.s.OnDataAvailable = [&](TWSocket& sock, std::uint16_t) {
        EXPECT_EQ(c.r.closed, 0);
        char buf[7];
        const int n = sock.Receive(buf, sizeof buf);
        if (n > 0) c.r.data.append(buf, static_cast<std::size_t>(n));
      };
    c.server->SendAll(text);
    c.server->Close();
    ASSERT_TRUE(Run([&] { return c.r.closed > 0; }));
    if (reader) {
      EXPECT_EQ(c.r.data, text);
    }
    EXPECT_EQ(c.s.ReadCount(), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(c.r.closedError, 0);
    EXPECT_EQ(c.s.State(), wsClosed);
    loop.runUntil([] { return false; }, 30ms);
    EXPECT_EQ(c.r.closed, 1);
  }
}

TEST_F(WSocketTest, BytesStillWaitingWhenThePeerClosesReachTheReaderFirst) {
  // A reader that held back when the bytes came, and more bytes than one
  // notice reads, both with the close right behind them.
  struct Case {
    const char* name;
    std::size_t size;
    bool holdBack;
  };
  for (const Case& c : {Case{"held back", 5, true}, Case{"several notices", 1 << 20, false}}) {
    SCOPED_TRACE(c.name);
    Connection conn(*this);
    std::string text(c.size, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    bool held = false;
    conn.s.OnDataAvailable = [&](TWSocket& sock, std::uint16_t) {
      EXPECT_EQ(conn.r.closed, 0);
      if (c.holdBack && !held) {
        held = true;
        return;
      }
      char buf[1000];
      const int n = sock.Receive(buf, sizeof buf);
      if (n > 0) conn.r.data.append(buf, static_cast<std::size_t>(n));
    };
    std::thread sender([&] {
      conn.server->SendAll(text);
      if (!c.holdBack) conn.server->Close();
    });
    if (c.holdBack) {
      ASSERT_TRUE(Run([&] { return held; }));
      sender.join();
      conn.server->Close();
      // The close waits behind the bytes until the reader comes back.
      loop.runUntil([] { return false; }, 30ms);
      EXPECT_EQ(conn.r.closed, 0);
      char two[2];
      ASSERT_EQ(conn.s.Receive(two, sizeof two), 2);
      conn.r.data.append(two, 2);
    }
    ASSERT_TRUE(Run([&] { return conn.r.closed > 0; }));
    if (sender.joinable()) sender.join();
    EXPECT_EQ(conn.r.data.size(), text.size());
    EXPECT_TRUE(conn.r.data == text);
    EXPECT_EQ(conn.r.closedError, 0);
  }
}

TEST_F(WSocketTest, PeerResetIsReportedOnce) {
  // Noticed by the loop, or by a send that finds the connection gone (then
  // inside Send, which fails).
  for (bool bySend : {false, true}) {
    SCOPED_TRACE(bySend ? "send" : "notice");
    Connection c(*this);
    c.server->Reset();
    if (bySend) {
      EXPECT_EQ(c.s.SendText("QUIT\r\n"), -1);
      EXPECT_EQ(c.r.closed, 1);
    }
    ASSERT_TRUE(Run([&] { return c.r.closed > 0; }));
    EXPECT_EQ(c.r.closedError, 10054);
    EXPECT_EQ(c.s.State(), wsClosed);
    // A send afterwards is refused without a second close report.
    c.s.OnError = [](TWSocket&) {};
    EXPECT_EQ(c.s.SendText("x"), -1);
    EXPECT_EQ(c.s.LastError(), 10057);
    loop.runUntil([] { return false; }, 30ms);
    EXPECT_EQ(c.r.closed, 1);
  }
}

TEST_F(WSocketTest, CloseKeepsLookupAbortCancelsItAndDropsQueue) {
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "Abort" : "Close");
    Connection c(*this);
    c.s.QueueForSend("queued", 6);
    c.s.DnsLookup("localhost");
    c.r.events.clear();
    if (abort) {
      c.s.Abort();
      EXPECT_EQ(c.r.events, (std::vector<std::string>{"lookup 10004", "state 7", "closed 0"}));
      EXPECT_EQ(c.s.BufferedByteCount(), 0u);
    } else {
      c.s.Close();
      EXPECT_EQ(c.r.events, (std::vector<std::string>{"state 7", "closed 0"}));
      ASSERT_TRUE(Run([&] { return c.r.lookupError >= 0; }));
      EXPECT_EQ(c.r.lookupError, 0);
    }
    ASSERT_TRUE(Run([&] {
      c.server->Drain();
      return c.server->ended;
    }));
    EXPECT_EQ(c.server->received, "");
    EXPECT_EQ(c.r.closed, 1);
  }
}

TEST_F(WSocketTest, HandlerExceptionsInNotices) {
  for (bool canClose : {true, false}) {
    SCOPED_TRACE(canClose ? "canClose" : "keep open");
    TWSocket s(loop);
    Recorder r;
    r.Attach(s);
    std::string caught;
    s.OnBgException = [&](TWSocket&, const std::exception& e, bool& close) {
      caught = e.what();
      EXPECT_TRUE(close);
      close = canClose;
      throw std::runtime_error("ignored");
    };
    s.OnSessionConnected = [&](TWSocket&, std::uint16_t e) {
      r.connectedError = e;
      throw std::runtime_error("handler failed");
    };
    s.SetAddr("127.0.0.1");
    s.SetPort(l.Port());
    s.Connect();
    ASSERT_TRUE(Run([&] { return !caught.empty(); }));
    EXPECT_EQ(caught, "handler failed");
    auto server = l.Accept();
    ASSERT_TRUE(server);
    if (canClose) {
      EXPECT_EQ(s.State(), wsClosed);
      EXPECT_EQ(r.closed, 1);
      continue;
    }
    EXPECT_EQ(s.State(), wsConnected);
    // One raised by the data handler is dropped silently and ends the loop.
    caught.clear();
    int calls = 0;
    s.OnDataAvailable = [&](TWSocket& sock, std::uint16_t) {
      ++calls;
      r.data += sock.ReceiveStr();
      throw std::runtime_error("data handler failed");
    };
    server->SendAll("+OK\r\n");
    ASSERT_TRUE(Run([&] { return r.data == "+OK\r\n"; }));
    loop.runUntil([] { return false; }, 30ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(caught, "");
    EXPECT_EQ(s.State(), wsConnected);
  }
}

TEST_F(WSocketTest, HandlerMayCloseOrDestroyTheSocket) {
  auto s = std::make_unique<TWSocket>(loop);
  Recorder r;
  auto server = ConnectTo(*s, r);
  ASSERT_TRUE(server);
  bool gone = false;
  s->OnDataAvailable = [&](TWSocket& sock, std::uint16_t) {
    r.data += sock.ReceiveStr();
    sock.Close();
  };
  s->OnSessionClosed = [&](TWSocket&, std::uint16_t) {
    ++r.closed;
    gone = true;
    s.reset();  // a window closing itself from the close event; nothing after it
  };
  server->SendAll("221 bye\r\n");
  server->Close();
  ASSERT_TRUE(Run([&] { return gone; }));
  EXPECT_EQ(r.data, "221 bye\r\n");
  EXPECT_EQ(r.closed, 1);
}

TEST_F(WSocketTest, ReaderThatLeavesBytesDoesNotSpin) {
  Connection c(*this);
  int calls = 0;
  c.s.OnDataAvailable = [&](TWSocket&, std::uint16_t) { ++calls; };
  c.server->SendAll("+OK\r\n");
  ASSERT_TRUE(Run([&] { return calls > 0; }));
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(calls, 1);
  // Reading later gets the bytes, and the end of the stream is seen then.
  char buf[16];
  EXPECT_EQ(c.s.Receive(buf, sizeof buf), 5);
  c.server->Close();
  ASSERT_TRUE(Run([&] { return c.r.closed > 0; }));
  EXPECT_EQ(c.r.closedError, 0);
}

}  // namespace
}  // namespace pp::net
