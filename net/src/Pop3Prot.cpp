// The POP3 request machine: commands, replies, the Open sequence, QUIT and
// the time-outs.
#include "pp/net/Pop3Prot.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "pp/net/md5.h"
#include "pp/net/WSocket.h"
#include "pp/platform/text.h"
#include "idle_guard.h"

namespace pp::net {

namespace {

std::string socketErrorText(std::uint16_t e) {
  return "-ERR " + WSocketErrorText(e);
}

std::string exceptionClassName(const std::exception& ex) {
  if (dynamic_cast<const ESocketException*>(&ex)) return "ESocketException";
  if (dynamic_cast<const Pop3Exception*>(&ex)) return "Pop3Exception";
  return "Exception";
}

// What OnDisplay shows in place of a secret.
constexpr const char* kMasked = "********";

}  // namespace

// ---------------------------------------------------------------------------
// The client

TCustomPop3Cli::TCustomPop3Cli(EventLoop& loop) : MailClientCore(loop, "pop3") {}

TCustomPop3Cli::~TCustomPop3Cli() { stopQuitTimer(); }

void TCustomPop3Cli::setState(St s) {
  if (s == state_) return;
  state_ = s;
  events_.call(life_, [this] { TriggerStateChange(); });
}

void TCustomPop3Cli::display(const std::string& msg) {
  events_.call(life_, [&] {
    if (OnDisplay) OnDisplay(*this, msg);
  });
}

void TCustomPop3Cli::refuse(const std::string& text) {
  errorMessage_ = text;
  display(text);
  throw Pop3Exception(text);
}

void TCustomPop3Cli::checkReady() {
  if (state_ != St::Ready && state_ != St::InternalReady) throw Pop3Exception("POP3 component not ready");
}

void TCustomPop3Cli::TriggerSessionConnected(std::uint16_t error) {
  if (OnSessionConnected) OnSessionConnected(*this, error);
}
void TCustomPop3Cli::TriggerResponse(const std::string& msg) {
  if (OnResponse) OnResponse(*this, msg);
}
void TCustomPop3Cli::TriggerStateChange() {
  if (OnStateChange) OnStateChange(*this);
}
void TCustomPop3Cli::TriggerRequestDone(TPop3Request rqType, std::uint16_t error) {
  if (OnRequestDone) OnRequestDone(*this, rqType, error);
}
void TCustomPop3Cli::RequestDoneMessage(TPop3Request rqType, std::uint16_t error) {
  TriggerRequestDone(rqType, error);
}

// --- Connect ---------------------------------------------------------------

void TCustomPop3Cli::Connect() {
  checkReady();
  if (connected_) throw Pop3Exception("POP3 component already connected");
  if (!sequenceHook_) currentRequest_ = TPop3Request::pop3Connect;
  reported_ = false;
  lines_.reset();
  dataContinues_ = false;
  requestError_ = 0;
  apopTimestamp_.clear();  // belongs to the greeting still to come
  quitReplied_ = false;
  facts_ = {};
  errorMessage_.clear();
  armInactivity(InactivityTimeout);
  const auto alive = life_.watch();
  setState(St::DnsLookup);
  if (alive.gone()) return;
  try {
    socket_->DnsLookup(Host);
  } catch (const std::exception& ex) {
    // An empty or unusable host name must not leave the client stuck.
    if (!reported_) failStart(ex);
  }
}

void TCustomPop3Cli::failStart(const std::exception& ex) {
  lastResponse_ = "-ERR " + exceptionClassName(ex) + ": " + ex.what();
  requestError_ = 500;
  if (errorMessage_.empty()) errorMessage_ = lastResponse_;
  reportCompletion(500);
}

void TCustomPop3Cli::socketLookupDone(std::uint16_t error) {
  if (timingOut_) return;  // the guard cancelled it and reports itself
  if (reported_ || (state_ != St::DnsLookup && state_ != St::Aborting)) return;
  if (error) {
    lastResponse_ = socketErrorText(error);
    requestError_ = error;
    if (errorMessage_.empty()) errorMessage_ = lastResponse_;
    reportCompletion(error);
    return;
  }
  const auto alive = life_.watch();
  try {
    aimSocketAtLookup();
    setState(St::Connecting);
    if (alive.gone()) return;
    socket_->Connect();
  } catch (const std::exception& ex) {
    failStart(ex);
  }
}

void TCustomPop3Cli::socketConnected(std::uint16_t error) {
  if (state_ != St::Connecting) return;
  if (error) {
    lastResponse_ = socketErrorText(error);
    connected_ = false;
    requestError_ = error;
    if (errorMessage_.empty()) errorMessage_ = lastResponse_;
    const auto alive = life_.watch();
    reportCompletion(error);
    if (alive.gone()) return;
    socket_->Close();
    if (!alive.gone()) setState(St::Ready);
    return;
  }
  connected_ = true;
  const auto alive = life_.watch();
  setState(St::WaitingGreeting);
  if (alive.gone()) return;
  // TLS from the first byte: the greeting comes once the handshake is done.
  if (Security == MailSecurity::Tls) socket_->StartTls(Host, TlsOptions);
}

void TCustomPop3Cli::stlsAccepted() {
  // What came in the clear after the reply cannot pass for encrypted data.
  lines_.reset();
  socket_->StartTls(Host, TlsOptions);
}

void TCustomPop3Cli::socketTlsDone(std::uint16_t error) {
  const auto alive = life_.watch();
  if (error != 0) {
    // The socket closes right after this; the close ends the request.
    lastResponse_ = "-ERR " + socket_->TlsReason();
    requestError_ = 500;
    errorMessage_ = lastResponse_;
    display(lastResponse_);
    return;
  }
  idle_->feed();
  display(encryptedText());
  if (alive.gone() || state_ == St::WaitingGreeting || reported_) return;
  reportCompletion(0);
}

void TCustomPop3Cli::checkEncrypted() {
  if (Security != MailSecurity::None && !socket_->TlsEstablished())
    refuse("-ERR Die Verbindung ist nicht verschlüsselt: die Anmeldung wird nicht gesendet.");
}

void TCustomPop3Cli::greeting(const std::string& line) {
  const auto alive = life_.watch();
  display("< " + line);
  if (alive.gone() || reported_) return;  // aborted from the display
  if (line.empty() || line[0] != '+') {
    if (errorMessage_.empty()) errorMessage_ = line;
    requestError_ = 500;
    socket_->Close();  // the completion comes from the closed connection
    return;
  }
  apopTimestamp_ = Pop3GreetingTimestamp(line);
  facts_.greeted = true;
  protocolState_ = TPop3ProtocolState::pop3WaitingUser;
  setState(St::Connected);
  if (alive.gone()) return;
  events_.call(life_, [this] { TriggerSessionConnected(0); });
  if (alive.gone()) return;
  if (Security == MailSecurity::StartTls && !socket_->Tls()) {
    // Connect ends once the connection is encrypted.
    setState(St::InternalReady);
    startCommand(currentRequest_, "STLS", "STLS", protocolState_, &TCustomPop3Cli::stlsAccepted);
    return;
  }
  reportCompletion(0);
}

// --- Receiving -------------------------------------------------------------

void TCustomPop3Cli::socketData() {
  const auto alive = life_.watch();
  std::exception_ptr first;
  // One read per event: the socket raises the event again while bytes wait,
  // and gives the loop its turn in between.
  for (bool read = false;; read = true) {
    // Lines already held go out first, also those left by a handler that threw.
    while (auto piece = lines_.next()) {
      try {
        handlePiece(*piece);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
      if (alive.gone()) {
        if (first) std::rethrow_exception(first);
        return;
      }
    }
    if (read) break;
    const int n = socket_->Receive(lines_.writePtr(), static_cast<int>(lines_.room()));
    if (n <= 0) break;
    lines_.commit(static_cast<std::size_t>(n));
  }
  if (first) std::rethrow_exception(first);
}

void TCustomPop3Cli::handlePiece(const Pop3LineAssembler::Piece& piece) {
  // The dropped rest of an overlong status line is no answer: a server that
  // never ends one still runs out of time.
  if (piece.startsLine || dataGoesOn()) idle_->feed();
  const auto alive = life_.watch();
  lastResponse_ = piece.text;
  events_.call(life_, [this] { TriggerResponse(lastResponse_); });
  if (alive.gone()) return;
  if (!piece.startsLine) {
    // The rest of a cut line belongs to what its head was: message data
    // goes on as data, the rest of a status or stray line is dropped.
    if (dataGoesOn()) {
      dataContinues_ = !piece.endsLine;
      multiLine(piece);
    }
    return;
  }
  dataContinues_ = false;
  switch (state_) {
    case St::WaitingGreeting:
      greeting(piece.text);
      break;
    case St::WaitingReply:
      if (next_ == Next::None) {
        // After QUIT's status line only the close is still awaited.
        if (!quitReplied_) throw Pop3Exception("Program error: FNext is nil");
        display("< " + piece.text);
      } else if (next_ == Next::ReplyCheck) {
        replyCheck(piece.text);
      } else {
        dataContinues_ = !piece.endsLine;
        multiLine(piece);
      }
      break;
    default:
      display("< " + piece.text);
      break;
  }
}

// --- Commands --------------------------------------------------------------

void TCustomPop3Cli::startCommand(TPop3Request rq, const std::string& line, const std::string& shown,
                                  TPop3ProtocolState onSuccess, Step afterReply) {
  checkReady();
  if (!connected_) throw Pop3Exception("POP3 component not connected");
  // A CR or LF inside a field would smuggle a second command onto the line.
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw Pop3Exception("Invalid character in POP3 command");
  if (!sequenceHook_) currentRequest_ = rq;
  reported_ = false;
  next_ = Next::ReplyCheck;
  protocolStateOnSuccess_ = onSuccess;
  afterReply_ = afterReply;
  armInactivity(InactivityTimeout);
  const auto alive = life_.watch();
  setState(St::WaitingReply);
  if (alive.gone()) return;
  display("> " + shown);
  if (alive.gone()) return;
  // Let pending events run (the previous completion, timers), but not from
  // inside one of our own socket events: that would re-enter the socket.
  // What one of them raises goes on to our caller once the command is out,
  // rather than leave the request started with nothing sent.
  std::exception_ptr raised;
  if (!events_.inside()) {
    try {
      loop_.processEvents();
    } catch (...) {
      raised = std::current_exception();
    }
    if (alive.gone()) {
      if (raised) std::rethrow_exception(raised);
      return;
    }
  }
  if (state_ == St::WaitingReply && !reported_ && connected_) {  // else aborted or closed meanwhile
    // PASS, APOP and RPOP are the commands that lead into the transaction.
    if (loginCommand()) facts_.loginSent = true;
    socket_->SendText(line + "\r\n");
  }
  if (raised) std::rethrow_exception(raised);
}

void TCustomPop3Cli::transactionCommand(TPop3Request rq, const std::string& word, const std::string& line,
                                        Step afterReply) {
  if (protocolState_ != TPop3ProtocolState::pop3Transaction) refuse("-ERR " + word + " command invalid now");
  startCommand(rq, line, line, protocolState_, afterReply);
}

void TCustomPop3Cli::User() {
  if (protocolState_ != TPop3ProtocolState::pop3Disconnected &&
      protocolState_ != TPop3ProtocolState::pop3WaitingUser)
    refuse("-ERR USER command invalid now");
  checkEncrypted();
  const std::string line = "USER " + trimmed(UserName);
  startCommand(TPop3Request::pop3User, line, line, TPop3ProtocolState::pop3WaitingPass, nullptr);
}

void TCustomPop3Cli::Pass() {
  if (protocolState_ == TPop3ProtocolState::pop3Transaction) refuse("-ERR PASS command invalid now");
  checkEncrypted();
  startCommand(TPop3Request::pop3Pass, "PASS " + trimmed(PassWord), std::string("PASS ") + kMasked,
               TPop3ProtocolState::pop3Transaction, nullptr);
}

void TCustomPop3Cli::RPop() {
  if (protocolState_ == TPop3ProtocolState::pop3Transaction) refuse("-ERR RPOP command invalid now");
  checkEncrypted();
  startCommand(TPop3Request::pop3RPop, "RPOP " + trimmed(PassWord), std::string("RPOP ") + kMasked,
               TPop3ProtocolState::pop3Transaction, nullptr);
}

void TCustomPop3Cli::APop() {
  if (protocolState_ != TPop3ProtocolState::pop3WaitingUser) refuse("-ERR APOP command invalid now");
  if (apopTimestamp_.empty()) refuse("-ERR Server do not support APOP (no timestamp)");
  checkEncrypted();
  const std::string user = trimmed(UserName);
  startCommand(TPop3Request::pop3APop, "APOP " + user + " " + Pop3ApopDigest(apopTimestamp_, PassWord),
               "APOP " + user + " " + kMasked, TPop3ProtocolState::pop3Transaction, nullptr);
}

void TCustomPop3Cli::Quit() {
  checkReady();
  quitReplied_ = false;
  quitReplyError_ = 0;
  quitTimedOut_ = false;
  if (!connected_) {
    if (!sequenceHook_) currentRequest_ = TPop3Request::pop3Quit;
    reported_ = false;
    requestError_ = 0;
    reportCompletion(0);
    return;
  }
  const auto alive = life_.watch();
  // Also when an event run before sending raised: the QUIT is out then.
  auto guard = [&] {
    if (!alive.gone() && !reported_ && currentRequest_ == TPop3Request::pop3Quit && !quitTimer_)
      quitTimer_ = loop_.startTimer(kQuitTimeout, [this] { quitTimedOut(); });
  };
  try {
    startCommand(TPop3Request::pop3Quit, "QUIT", "QUIT", TPop3ProtocolState::pop3Disconnected, nullptr);
  } catch (...) {
    guard();
    throw;
  }
  if (alive.gone()) return;
  // Whatever ends the connection from now on, QUIT reaches the server whole,
  // without a reset that could make it drop the deletions.
  if (connected_) socket_->Shutdown(kQuitCloseLimit);
  guard();
}

void TCustomPop3Cli::Stat() {
  transactionCommand(TPop3Request::pop3Stat, "STAT", "STAT", &TCustomPop3Cli::afterStat);
}

void TCustomPop3Cli::List() {
  listing(TPop3Request::pop3List, "LIST", &TCustomPop3Cli::afterListOne, &TCustomPop3Cli::startListAll);
}

void TCustomPop3Cli::Uidl() {
  listing(TPop3Request::pop3Uidl, "UIDL", &TCustomPop3Cli::afterUidlOne, &TCustomPop3Cli::startUidlAll);
}

void TCustomPop3Cli::listing(TPop3Request rq, const std::string& word, Step one, Step all) {
  // One message's line when MsgNum names one, else the whole listing.
  if (MsgNum > 0)
    transactionCommand(rq, word, word + " " + std::to_string(MsgNum), one);
  else
    transactionCommand(rq, word, word, all);
}

void TCustomPop3Cli::Retr() {
  transactionCommand(TPop3Request::pop3Retr, "RETR", "RETR " + std::to_string(MsgNum),
                     &TCustomPop3Cli::startMessage);
}

void TCustomPop3Cli::Top() {
  if (protocolState_ != TPop3ProtocolState::pop3Transaction) refuse("-ERR TOP command invalid now");
  if (MsgLines < 0) throw Pop3Exception("Invalid MsgLines for TOP command");
  const std::string line = "TOP " + std::to_string(MsgNum) + " " + std::to_string(MsgLines);
  startCommand(TPop3Request::pop3Top, line, line, protocolState_, &TCustomPop3Cli::startMessage);
}

void TCustomPop3Cli::Dele() {
  transactionCommand(TPop3Request::pop3Dele, "DELE", "DELE " + std::to_string(MsgNum), nullptr);
}

void TCustomPop3Cli::Noop() { transactionCommand(TPop3Request::pop3Noop, "NOOP", "NOOP", nullptr); }

void TCustomPop3Cli::Last() {
  transactionCommand(TPop3Request::pop3Last, "LAST", "LAST", &TCustomPop3Cli::afterLast);
}

void TCustomPop3Cli::RSet() { transactionCommand(TPop3Request::pop3RSet, "RSET", "RSET", nullptr); }

// --- Replies ---------------------------------------------------------------

void TCustomPop3Cli::replyCheck(const std::string& line) {
  const auto alive = life_.watch();
  display("< " + line);
  // A handler may have aborted meanwhile: the request is over then.
  if (alive.gone() || reported_) return;
  const bool good = !line.empty() && line[0] == '+';
  requestError_ = good ? 0 : 500;
  if (good && loginCommand()) facts_.loginAccepted = true;
  if (good)
    protocolState_ = protocolStateOnSuccess_;
  else if (errorMessage_.empty() && afterReply_ == &TCustomPop3Cli::stlsAccepted)
    errorMessage_ = "-ERR Der Server bietet kein STLS an: ohne Verschlüsselung wird nichts gesendet (" + line + ")";
  else if (errorMessage_.empty())
    errorMessage_ = line;
  if (currentRequest_ == TPop3Request::pop3Quit && !sequenceHook_) {
    // Done once the server has closed too.
    quitReplied_ = true;
    quitReplyError_ = requestError_;
    next_ = Next::None;
    if (!connected_) finishQuit(quitReplyError_);
    return;
  }
  if (good && afterReply_)
    (this->*afterReply_)();
  else
    reportCompletion(requestError_);
}

void TCustomPop3Cli::afterStat() {
  const auto r = Pop3ParseTwoNumbers(lastResponse_);
  msgCount_ = r.first;
  msgSize_ = r.second;
  reportCompletion(requestError_);
}

void TCustomPop3Cli::afterListOne() {
  const auto r = Pop3ParseTwoNumbers(lastResponse_);
  MsgNum = r.first;
  msgSize_ = r.second;
  reportCompletion(requestError_);
}

void TCustomPop3Cli::afterUidlOne() {
  auto r = Pop3ParseNumberAndId(lastResponse_);
  MsgNum = r.number;
  msgUidl_ = std::move(r.id);
  reportCompletion(requestError_);
}

void TCustomPop3Cli::afterLast() {
  MsgNum = Pop3ParseFirstNumber(lastResponse_);
  reportCompletion(requestError_);
}

void TCustomPop3Cli::parseList() {
  const auto r = Pop3ParseTwoNumbers(lastResponse_);
  MsgNum = r.first;
  msgSize_ = r.second;
}

void TCustomPop3Cli::parseUidl() {
  auto r = Pop3ParseNumberAndId(lastResponse_);
  MsgNum = r.number;
  msgUidl_ = std::move(r.id);
}

void TCustomPop3Cli::startListAll() {
  startMultiLine(&TCustomPop3Cli::OnListLine, &TCustomPop3Cli::OnListEnd, &TCustomPop3Cli::parseList,
                 &TCustomPop3Cli::OnListBegin);
}

void TCustomPop3Cli::startUidlAll() {
  startMultiLine(&TCustomPop3Cli::OnUidlLine, &TCustomPop3Cli::OnUidlEnd, &TCustomPop3Cli::parseUidl,
                 &TCustomPop3Cli::OnUidlBegin);
}

void TCustomPop3Cli::startMessage() {
  startMultiLine(&TCustomPop3Cli::OnMessageLine, &TCustomPop3Cli::OnMessageEnd, nullptr,
                 &TCustomPop3Cli::OnMessageBegin);
}

void TCustomPop3Cli::startMultiLine(Handler line, Handler end, Step parser, Handler begin) {
  lineHandler_ = line;
  endHandler_ = end;
  lineParser_ = parser;
  next_ = Next::MultiLine;
  if (const auto& fn = this->*begin) events_.call(life_, [&] { fn(*this); });
}

void TCustomPop3Cli::multiLine(const Pop3LineAssembler::Piece& piece) {
  const auto alive = life_.watch();
  if (!connected_) {
    errorMessage_ = "-ERR Disconneced unexpectedly";
    requestError_ = 500;
    display(errorMessage_);
    if (!alive.gone()) reportCompletion(500);
    return;
  }
  if (piece.startsLine && piece.text == ".") {
    if (const auto& fn = this->*endHandler_) events_.call(life_, [&] { fn(*this); });
    if (alive.gone()) return;
    lastResponse_.clear();
    next_ = Next::None;
    reportCompletion(0);
    return;
  }
  if (piece.startsLine && piece.text.size() >= 2 && piece.text[0] == '.' && piece.text[1] == '.')
    lastResponse_ = piece.text.substr(1);
  if (lineParser_) {
    // The rest of a cut listing line is no entry of its own.
    if (!piece.startsLine) return;
    (this->*lineParser_)();
  }
  if (const auto& fn = this->*lineHandler_) events_.call(life_, [&] { fn(*this); });
}

// --- Completion ------------------------------------------------------------

void TCustomPop3Cli::reportCompletion(std::uint16_t error) {
  if (reported_) return;
  reported_ = true;
  const auto alive = life_.watch();
  if (sequenceHook_) {
    if (state_ != St::Aborting) setState(St::InternalReady);
    if (!alive.gone()) sequenceStep();
    return;
  }
  setState(St::Ready);
  if (alive.gone()) return;
  postCompletion(error);
}

void TCustomPop3Cli::postCompletion(std::uint16_t error) {
  // The request is taken now: a handler may start the next one before the
  // posted call runs.
  const TPop3Request rq = currentRequest_;
  postRequestDone([this, rq, error] { RequestDoneMessage(rq, error); });
}

void TCustomPop3Cli::finishQuit(std::uint16_t error) {
  stopQuitTimer();
  reportCompletion(error);
}

void TCustomPop3Cli::stopQuitTimer() {
  if (quitTimer_) loop_.stopTimer(quitTimer_);
  quitTimer_ = 0;
}

void TCustomPop3Cli::quitTimedOut() {
  stopQuitTimer();
  if (reported_ || currentRequest_ != TPop3Request::pop3Quit) return;
  quitTimedOut_ = true;
  if (!quitReplied_ && errorMessage_.empty()) errorMessage_ = socketErrorText(10060);
  const auto alive = life_.watch();
  socket_->Abort();  // reports through the closed connection
  if (alive.gone() || reported_) return;
  connected_ = false;
  protocolState_ = TPop3ProtocolState::pop3Disconnected;
  finishQuit(quitReplied_ ? quitReplyError_ : 10060);
}

void TCustomPop3Cli::inactivityTimedOut() {
  if (reported_) return;
  lastResponse_ = "-ERR " + inactivityText();
  if (errorMessage_.empty()) errorMessage_ = lastResponse_;
  requestError_ = 10060;
  quitTimedOut_ = true;
  stopQuitTimer();
  if (!abortForInactivity()) return;
  if (!reported_) {
    connected_ = false;
    protocolState_ = TPop3ProtocolState::pop3Disconnected;
    reportCompletion(10060);
  }
}

void TCustomPop3Cli::socketClosed(std::uint16_t error) {
  const auto alive = life_.watch();
  connected_ = false;
  const bool unexpected = !reported_ && state_ != St::Aborting && currentRequest_ != TPop3Request::pop3Quit;
  events_.call(life_, [&] {
    if (OnSessionClosed) OnSessionClosed(*this, error);
  });
  if (alive.gone()) return;
  if (currentRequest_ == TPop3Request::pop3Quit && !reported_ && !sequenceHook_) {
    // Without a status line the close is all the answer that will come.
    finishQuit(quitReplied_ ? quitReplyError_ : (quitTimedOut_ ? 10060 : 10004));
  } else {
    if (!reported_ && requestError_ == 0) requestError_ = 10004;
    if (unexpected && errorMessage_.empty()) errorMessage_ = "-ERR Connection closed by the server";
    reportCompletion(timingOut_ ? 10060 : 10004);
  }
  if (!alive.gone()) protocolState_ = TPop3ProtocolState::pop3Disconnected;
}

// --- Open ------------------------------------------------------------------

void TCustomPop3Cli::Open() {
  if (connected_) throw Pop3Exception("pop3 component already connected");
  checkReady();
  currentRequest_ = TPop3Request::pop3Open;
  requestError_ = 0;
  openResult_ = 0;
  lastResponse_.clear();
  errorMessage_.clear();
  steps_.set(kStepConnect | kStepUser | kStepPass);
  sequenceStep();
}

void TCustomPop3Cli::sequenceStep() {
  if (state_ == St::Aborting) {
    steps_.clear();
    openResult_ = 426;
    errorMessage_ = "426 Operation aborted.";
  } else if (requestError_ != 0) {
    openResult_ = requestError_;
    steps_.clear();
  }
  sequenceHook_ = true;
  if (!steps_.empty()) {
    const auto alive = life_.watch();
    try {
      const unsigned step = steps_.take();
      if (step == kStepConnect)
        Connect();
      else if (step == kStepUser)
        User();
      else
        Pass();
      return;
    } catch (const std::exception& ex) {
      // A refused step ends the sequence with an error instead of leaving it hanging.
      if (alive.gone()) return;
      if (errorMessage_.empty()) errorMessage_ = ex.what();
      openResult_ = requestError_ ? requestError_ : 500;
      steps_.clear();
    }
  }
  sequenceHook_ = false;
  reported_ = false;
  reportCompletion(openResult_);
}

// --- Abort -----------------------------------------------------------------

void TCustomPop3Cli::Abort() {
  const auto alive = life_.watch();
  setState(St::Aborting);
  if (alive.gone()) return;
  stopQuitTimer();
  idle_->stop();
  socket_->CancelDnsLookup();
  if (alive.gone()) return;
  socket_->Abort();
  if (alive.gone()) return;
  if (!reported_) {
    // Nothing reported the end of the running request: do it here, once.
    connected_ = false;
    if (requestError_ == 0) requestError_ = 10004;
    reportCompletion(10004);
    if (alive.gone()) return;
  }
  setState(St::Ready);
}

}  // namespace pp::net
