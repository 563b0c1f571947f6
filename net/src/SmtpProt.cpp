// The SMTP request machine: set-up, the requests and sequences, and the
// socket's events.
#include "pp/net/SmtpProt.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "pp/net/base64.h"
#include "pp/net/WSocket.h"
#include "pp/platform/secret_memory.h"
#include "pp/platform/text.h"
#include "idle_guard.h"
#include "smtp_text.h"

namespace pp::net {

using smtp::cut;
using smtp::kMasked;
using smtp::replyText;

namespace {

// Zeros a credential's buffer when the command has gone, also when sending it raised.
struct Wipe {
  std::string& s;
  ~Wipe() { secureClear(s); }
};

}  // namespace

// ---------------------------------------------------------------------------
// The client: set-up

TCustomSmtpClient::TCustomSmtpClient(EventLoop& loop) : MailClientCore(loop, "smtp") {}

TCustomSmtpClient::~TCustomSmtpClient() {
  if (attachment_) std::fclose(attachment_);
  secureClear(Password);
}

// ---------------------------------------------------------------------------
// Triggers

void TCustomSmtpClient::TriggerDisplay(const std::string& msg) {
  if (OnDisplay) OnDisplay(*this, msg);
}
void TCustomSmtpClient::TriggerCommand(const std::string& msg) {
  if (OnCommand) OnCommand(*this, msg);
}
void TCustomSmtpClient::TriggerResponse(const std::string& msg) {
  if (OnResponse) OnResponse(*this, msg);
}
void TCustomSmtpClient::TriggerRequestDone(TSmtpRequest rqType, std::uint16_t error) {
  if (OnRequestDone) OnRequestDone(*this, rqType, error);
}
void TCustomSmtpClient::TriggerStateChange() {}
void TCustomSmtpClient::TriggerHeaderLine(std::string& line, int size) {
  if (OnHeaderLine) OnHeaderLine(*this, line, size);
}
void TCustomSmtpClient::TriggerProcessHeader(std::vector<std::string>& hdrLines) {
  if (OnProcessHeader) OnProcessHeader(*this, hdrLines);
}
void TCustomSmtpClient::TriggerSessionConnected(std::uint16_t error) {
  if (OnSessionConnected) OnSessionConnected(*this, error);
}
void TCustomSmtpClient::TriggerSessionClosed(std::uint16_t error) {
  if (OnSessionClosed) OnSessionClosed(*this, error);
}

void TCustomSmtpClient::TriggerGetData(int /*lineNum*/, std::string& msgLine, int maxLen, bool& more) {
  if (mailMessageIndex_ < MailMessage.size()) {
    msgLine = MailMessage[mailMessageIndex_++];
    more = true;
    return;
  }
  if (!OnGetData) {
    more = false;
    return;
  }
  ++ownerLineNum_;
  OnGetData(*this, ownerLineNum_, msgLine, maxLen, more);
}

void TCustomSmtpClient::RequestDoneMessage(TSmtpRequest rqType, std::uint16_t error) {
  TriggerRequestDone(rqType, error);
}

// ---------------------------------------------------------------------------
// Request machinery

void TCustomSmtpClient::setState(TSmtpState s) {
  if (state_ == s) return;
  state_ = s;
  TriggerStateChange();
}

void TCustomSmtpClient::checkReady() const {
  if (state_ != TSmtpState::smtpReady && state_ != TSmtpState::smtpInternalReady)
    throw SmtpException("SMTP component not ready");
}

void TCustomSmtpClient::checkConnected() const {
  if (!connected_) throw SmtpException("SMTP component not connected");
}

void TCustomSmtpClient::beginRequest(TSmtpRequest rq) {
  if (!highLevelFlag_) requestType_ = rq;
}

void TCustomSmtpClient::SendCommand(const std::string& cmd, const std::string& shown) {
  const auto alive = life_.watch();
  events_.call(life_, [&] { TriggerCommand(shown); });
  if (alive.gone()) return;
  events_.call(life_, [&] { TriggerDisplay("> " + shown); });
  if (alive.gone()) return;
  if (socket_->State() == wsConnected) {
    std::string wire = cmd;
    wire += "\r\n";
    socket_->Send(wire.data(), static_cast<int>(wire.size()));
    secureClear(wire);  // it may carry a credential
  }
}

void TCustomSmtpClient::executeCommand(TSmtpRequest rq, const std::string& cmd, std::vector<int> okCodes,
                                       Continuation next, const std::string& shown) {
  checkReady();
  checkConnected();
  beginRequest(rq);
  // With encryption chosen, only the greeting, STARTTLS and QUIT go out in
  // the clear, whichever request sends the command.
  if (refuseUnencrypted(rq)) return;
  if (okCodes.size() > 16) okCodes.resize(16);
  okResponses_ = std::move(okCodes);
  next_ = next;
  requestDoneFlag_ = false;
  armInactivity(InactivityTimeout);
  setState(TSmtpState::smtpWaitingResponse);
  SendCommand(cmd, shown.empty() ? cmd : shown);
}

void TCustomSmtpClient::fail(const std::string& response, int result) {
  lastResponse_ = response;
  requestResult_ = result;
  if (errorMessage_.empty()) errorMessage_ = response;
}

void TCustomSmtpClient::reportDone(std::uint16_t error) {
  if (requestDoneFlag_) return;
  requestDoneFlag_ = true;
  const bool authEnds = highLevelFlag_ ? currentStep_ == stepAuth : requestType_ == TSmtpRequest::smtpAuth;
  if (authEnds && facts_.loginSent) facts_.loginAccepted = error == 0;
  if (highLevelFlag_) {
    if (state_ != TSmtpState::smtpAbort) setState(TSmtpState::smtpInternalReady);
    nextStep();
    return;
  }
  setState(TSmtpState::smtpReady);
  postDone(requestType_, error);
}

void TCustomSmtpClient::postDone(TSmtpRequest rq, std::uint16_t error) {
  postRequestDone([this, rq, error] { RequestDoneMessage(rq, error); });
}

void TCustomSmtpClient::startSequence(TSmtpRequest rq, unsigned steps) {
  if (connected_ && (steps & stepConnect)) throw SmtpException("SMTP component already connected");
  checkReady();
  requestType_ = rq;
  requestResult_ = 0;
  steps_.set(steps);
  currentStep_ = 0;
  highLevelResult_ = 0;
  highLevelFlag_ = true;
  lastResponse_.clear();
  errorMessage_.clear();
  try {
    nextStep();
  } catch (...) {
    // The first step was refused (no host, not connected, ...): the caller
    // gets the exception and the client stays usable.
    if (highLevelFlag_) {
      highLevelFlag_ = false;
      steps_.clear();
      requestDoneFlag_ = true;
      setState(TSmtpState::smtpReady);
    }
    throw;
  }
}

void TCustomSmtpClient::nextStep() {
  if (state_ == TSmtpState::smtpAbort) {
    steps_.clear();
    highLevelResult_ = 426;
    errorMessage_ = "426 Operation aborted.";
  }
  if (requestResult_ != 0) {
    if (currentStep_ == stepEhlo && state_ != TSmtpState::smtpAbort && connected_ &&
        Security == MailSecurity::None) {
      // The server did not take EHLO: greet with HELO instead, without AUTH.
      steps_.set(stepHelo);
    } else {
      highLevelResult_ = requestResult_;
      steps_.set(steps_.has(stepQuit) && currentStep_ != stepQuit ? static_cast<unsigned>(stepQuit) : 0u);
    }
  }
  if (!steps_.empty() && !steps_.has(stepConnect) && !connected_ && events_.inside()) {
    // The connection is gone: no further step can be sent.
    if (highLevelResult_ == 0) highLevelResult_ = requestResult_ != 0 ? requestResult_ : WSAEINTR;
    steps_.clear();
  }
  if (steps_.empty()) {
    highLevelFlag_ = false;
    if (state_ != TSmtpState::smtpAbort) setState(TSmtpState::smtpReady);
    postDone(requestType_, static_cast<std::uint16_t>(highLevelResult_));
    return;
  }
  const unsigned step = steps_.take();  // in the fixed order
  currentStep_ = step;
  if (!events_.inside()) {
    runStep(step);
    return;
  }
  try {
    runStep(step);
  } catch (const std::exception& e) {
    // Inside a socket event nobody would see the exception: end the sequence.
    fail(std::string("500 ") + e.what(), 500);
    highLevelFlag_ = false;
    steps_.clear();
    requestDoneFlag_ = true;
    setState(TSmtpState::smtpReady);
    postDone(requestType_, 500);
  }
}

void TCustomSmtpClient::runStep(unsigned step) {
  switch (step) {
    case stepConnect: Connect(); break;
    case stepHelo: Helo(); break;
    case stepEhlo: Ehlo(); break;
    case stepStartTls: StartTls(); break;
    case stepAuth: Auth(); break;
    case stepVrfy: Vrfy(); break;
    case stepMailFrom: MailFrom(); break;
    case stepRcptTo: RcptTo(); break;
    case stepData: Data(); break;
    case stepQuit: Quit(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Requests

void TCustomSmtpClient::Connect() {
  checkReady();
  if (connected_) throw SmtpException("SMTP component already connected");
  beginRequest(TSmtpRequest::smtpConnect);
  requestDoneFlag_ = false;
  lines_.reset();
  requestResult_ = 0;
  esmtpSupported_ = false;
  ehloKeywords_.clear();
  closeReportError_ = 0;
  pumpAttached_ = false;
  facts_ = {};
  armInactivity(InactivityTimeout);
  setState(TSmtpState::smtpDnsLookup);
  try {
    socket_->DnsLookup(Host);
  } catch (...) {
    if (state_ == TSmtpState::smtpDnsLookup) {
      requestDoneFlag_ = true;
      setState(highLevelFlag_ ? TSmtpState::smtpInternalReady : TSmtpState::smtpReady);
      if (!highLevelFlag_) idle_->stop();
    }
    throw;
  }
}

std::string TCustomSmtpClient::greetingName() {
  if (!SignOn.empty()) return SmtpOneLine(SignOn);
  std::string host;
  try {
    host = socket_->LocalHostName();
  } catch (const std::exception&) {
    // No name: the address literal serves.
  }
  return SmtpGreetingName(host, socket_->LocalAddressText());
}

void TCustomSmtpClient::Helo() {
  checkReady();
  checkConnected();
  executeCommand(TSmtpRequest::smtpHelo, "HELO " + greetingName(), {250}, nullptr);
}

void TCustomSmtpClient::Ehlo() {
  checkReady();
  checkConnected();
  sendEhlo(TSmtpRequest::smtpEhlo);
}

void TCustomSmtpClient::sendEhlo(TSmtpRequest rq) {
  ehloKeywords_.clear();
  collectEhlo_ = true;
  sawEhloGreeting_ = false;
  executeCommand(rq, "EHLO " + greetingName(), {250}, &TCustomSmtpClient::ehloDone);
}

void TCustomSmtpClient::StartTls() {
  checkReady();
  checkConnected();
  beginRequest(TSmtpRequest::smtpStartTls);
  const bool offered = std::find(ehloKeywords_.begin(), ehloKeywords_.end(), "STARTTLS") != ehloKeywords_.end();
  if (socket_->Tls() || !offered)
    return refuse(socket_->Tls() ? "500 Die Verbindung ist schon verschlüsselt."
                                 : "500 Der Server bietet kein STARTTLS an: ohne Verschlüsselung wird nichts gesendet.");
  executeCommand(TSmtpRequest::smtpStartTls, "STARTTLS", {220}, &TCustomSmtpClient::startTlsAccepted);
}

void TCustomSmtpClient::startTlsAccepted() {
  if (requestResult_ != 0) {
    reportDone(static_cast<std::uint16_t>(requestResult_));
    return;
  }
  // Nothing learned or received in the clear counts once encrypted.
  esmtpSupported_ = false;
  ehloKeywords_.clear();
  lines_.reset();
  socket_->StartTls(Host, TlsOptions);
}

void TCustomSmtpClient::socketTlsDone(std::uint16_t error) {
  if (error != 0) {
    // The socket closes right after this; the close ends the request.
    fail("500 " + socket_->TlsReason(), 500);
    closeReportError_ = 500;
    return;
  }
  idle_->feed();
  const auto alive = life_.watch();
  TriggerDisplay(encryptedText());
  if (alive.gone() || state_ == TSmtpState::smtpWaitingBanner || requestDoneFlag_) return;
  setState(TSmtpState::smtpInternalReady);
  sendEhlo(TSmtpRequest::smtpStartTls);
}

void TCustomSmtpClient::ehloDone() {
  collectEhlo_ = false;
  esmtpSupported_ = requestResult_ == 0;
  reportDone(static_cast<std::uint16_t>(requestResult_));
}

void TCustomSmtpClient::Auth() {
  checkReady();
  checkConnected();
  beginRequest(TSmtpRequest::smtpAuth);
  if (refuseUnencrypted(TSmtpRequest::smtpAuth)) return;
  if (!esmtpSupported_ || AuthType == TSmtpAuthType::smtpAuthNone)
    return refuse(!esmtpSupported_ ? "500 ESMTP not supported." : "500 No Authorization Type Selected.");
  facts_.loginSent = true;
  switch (AuthType) {
    case TSmtpAuthType::smtpAuthPlain: {
      std::string payload = SmtpAuthPlainPayload(Username, Password);
      std::string cmd = "AUTH PLAIN " + payload;
      secureClear(payload);
      const Wipe wipe{cmd};
      executeCommand(TSmtpRequest::smtpAuth, cmd, {235}, nullptr, std::string("AUTH PLAIN ") + kMasked);
      break;
    }
    case TSmtpAuthType::smtpAuthLogin:
      executeCommand(TSmtpRequest::smtpAuth, "AUTH LOGIN", {334}, &TCustomSmtpClient::authLoginUser);
      break;
    case TSmtpAuthType::smtpAuthCramMD5:
      executeCommand(TSmtpRequest::smtpAuth, "AUTH CRAM-MD5", {334}, &TCustomSmtpClient::authCramMd5Answer);
      break;
    case TSmtpAuthType::smtpAuthNone: break;
  }
}

void TCustomSmtpClient::authLoginUser() {
  if (requestResult_ != 0) {
    reportDone(static_cast<std::uint16_t>(requestResult_));
    return;
  }
  setState(TSmtpState::smtpInternalReady);
  executeCommand(TSmtpRequest::smtpAuth, base64Encode(Username), {334}, &TCustomSmtpClient::authLoginPass,
                 kMasked);
}

void TCustomSmtpClient::authLoginPass() {
  if (requestResult_ != 0) {
    reportDone(static_cast<std::uint16_t>(requestResult_));
    return;
  }
  setState(TSmtpState::smtpInternalReady);
  std::string cmd = base64Encode(Password);
  const Wipe wipe{cmd};
  executeCommand(TSmtpRequest::smtpAuth, cmd, {235}, nullptr, kMasked);
}

void TCustomSmtpClient::authCramMd5Answer() {
  if (requestResult_ != 0) {
    reportDone(static_cast<std::uint16_t>(requestResult_));
    return;
  }
  if (lastResponse_.size() <= 4) {
    lastResponse_ = "500 Malformed MD5 Challege: " + lastResponse_;
    fail(lastResponse_, 500);
    reportDone(500);
    return;
  }
  setState(TSmtpState::smtpInternalReady);
  std::string cmd = SmtpCramMd5Answer(lastResponse_.substr(4), Username, Password);
  const Wipe wipe{cmd};
  executeCommand(TSmtpRequest::smtpAuth, cmd, {235}, nullptr, kMasked);
}

void TCustomSmtpClient::Vrfy() {
  checkReady();
  checkConnected();
  executeCommand(TSmtpRequest::smtpVrfy, "VRFY " + SmtpOneLine(HdrTo), {250}, nullptr);
}

void TCustomSmtpClient::refuse(const std::string& response) {
  requestDoneFlag_ = false;
  fail(response, 500);
  reportDone(500);
}

bool TCustomSmtpClient::refuseUnencrypted(TSmtpRequest rq) {
  if (Security == MailSecurity::None || socket_->TlsEstablished()) return false;
  const char* what = "der Befehl wird nicht gesendet";
  switch (rq) {
    case TSmtpRequest::smtpHelo:
    case TSmtpRequest::smtpEhlo:
    case TSmtpRequest::smtpStartTls:
    case TSmtpRequest::smtpQuit: return false;
    case TSmtpRequest::smtpAuth: what = "das Passwort wird nicht gesendet"; break;
    case TSmtpRequest::smtpMailFrom:
    case TSmtpRequest::smtpRcptTo:
    case TSmtpRequest::smtpData: what = "die Mail wird nicht gesendet"; break;
    default: break;
  }
  refuse(std::string("500 Die Verbindung ist nicht verschlüsselt: ") + what + ".");
  return true;
}

void TCustomSmtpClient::MailFrom() {
  checkReady();
  checkConnected();
  executeCommand(TSmtpRequest::smtpMailFrom, "MAIL FROM:" + SmtpPathArgument(FromName), {250}, nullptr);
}

std::string TCustomSmtpClient::rcptCommand(std::size_t index) const {
  return "RCPT TO:" + SmtpPathArgument(RcptName[index]);
}

void TCustomSmtpClient::RcptTo() {
  checkReady();
  if (RcptName.empty()) throw SmtpException("RcptName list is empty");
  checkConnected();
  rcptIndex_ = 0;
  rcptAccepted_ = false;
  executeCommand(TSmtpRequest::smtpRcptTo, rcptCommand(0), {250, 251},
                 RcptName.size() > 1 ? &TCustomSmtpClient::rcptToNext : &TCustomSmtpClient::rcptToLast);
}

void TCustomSmtpClient::rcptToNext() {
  if (requestResult_ == 0) rcptAccepted_ = true;
  ++rcptIndex_;
  setState(TSmtpState::smtpInternalReady);
  executeCommand(TSmtpRequest::smtpRcptTo, rcptCommand(rcptIndex_), {250, 251},
                 rcptIndex_ + 1 < RcptName.size() ? &TCustomSmtpClient::rcptToNext : &TCustomSmtpClient::rcptToLast);
}

void TCustomSmtpClient::rcptToLast() {
  // One accepted recipient is enough for the mail to go on; the first
  // refusal stays in ErrorMessage.
  if (requestResult_ == 0) rcptAccepted_ = true;
  if (rcptAccepted_) requestResult_ = 0;
  reportDone(static_cast<std::uint16_t>(requestResult_));
}

void TCustomSmtpClient::Data() {
  checkReady();
  checkConnected();
  SampleDataTime();
  StartData();
}

void TCustomSmtpClient::SampleDataTime() { dataTime_ = TimeSource ? TimeSource() : std::time(nullptr); }

void TCustomSmtpClient::StartData() {
  checkReady();
  checkConnected();
  lineNum_ = 0;
  moreLines_ = true;
  headerIndex_ = -1;
  headerLines_.clear();
  mailMessageIndex_ = 0;
  ownerLineNum_ = 0;
  if (!OwnHeaders) {
    auto given = [](const std::string& v) { return !trimmed(v).empty(); };
    // Names and subjects may be any text: what is not ASCII goes as
    // encoded words, never as raw bytes.
    auto value = [this](const std::string& v) { return SmtpHeaderText(v, CharSet); };
    if (given(HdrReplyTo)) headerLines_.push_back("Reply-To: " + value(HdrReplyTo));
    if (given(HdrReturnPath)) headerLines_.push_back("Return-Path: " + SmtpOneLine(HdrReturnPath));
    headerLines_.push_back("From: " + value(HdrFrom));
    headerLines_.push_back("To: " + value(HdrTo));
    headerLines_.push_back("Subject: " + value(HdrSubject));
    if (given(HdrSender))
      headerLines_.push_back("Sender: " + value(HdrSender));
    else if (given(HdrFrom))
      headerLines_.push_back("Sender: " + value(HdrFrom));
    headerLines_.push_back("Mime-Version: 1.0");
    headerLines_.push_back(std::string("Content-Type: ") +
                           (ContentType == TSmtpContentType::smtpPlainText ? "text/plain" : "text/html") +
                           "; charset=\"" + SmtpOneLine(CharSet) + "\"");
    headerLines_.push_back("Date: " + SmtpDateText(dataTime_));
    const auto alive = life_.watch();
    events_.call(life_, [this] { TriggerProcessHeader(headerLines_); });
    if (alive.gone()) return;
    headerLines_.emplace_back();
  }
  executeCommand(TSmtpRequest::smtpData, "DATA", {354}, &TCustomSmtpClient::dataPump);
}

void TCustomSmtpClient::dataPump() {
  if (!connected_) {
    pumpAttached_ = false;
    return;
  }
  if (requestResult_ != 0) {
    // DATA was refused: nothing of the message goes out.
    pumpAttached_ = false;
    reportDone(static_cast<std::uint16_t>(requestResult_));
    return;
  }
  // Whole lines are handed to the socket a batch at a time, and the next
  // batch is made only when the send queue has emptied: memory stays bounded
  // and the loop stays responsive, without a loop turn and a send per line.
  std::string batch;
  std::string line;
  // A handler may destroy the client or drop the connection (Abort).
  const auto alive = life_.watch();
  auto gone = [&] { return alive.gone() || !connected_; };
  while (batch.size() < kDataBatchBytes) {
    if (headerIndex_ + 1 < static_cast<int>(headerLines_.size())) {
      ++headerIndex_;
      line = headerLines_[static_cast<std::size_t>(headerIndex_)];
      events_.call(life_, [&] { TriggerHeaderLine(line, kLineBufferSize); });
      if (gone()) return;
      line = cut(std::move(line), kMaxMessageLine);
      if (OnDisplay) events_.call(life_, [&] { TriggerDisplay("> " + line); });
      if (gone()) return;
      batch += SmtpEncodeText(line, CharSet);
      batch += "\r\n";
      continue;
    }
    headerIndex_ = static_cast<int>(headerLines_.size());
    if (!moreLines_) break;
    ++lineNum_;
    line.clear();
    bool more = true;
    try {
      TriggerGetData(lineNum_, line, kMaxMessageLine, more);
    } catch (const std::exception& e) {
      if (alive.gone()) return;
      messageFailed(e.what());
      return;
    }
    if (gone()) return;
    moreLines_ = more;
    if (!moreLines_) break;
    line = cut(std::move(line), kMaxMessageLine);
    // What the log shows is the line as stuffed on the wire.
    if (OnDisplay)
      events_.call(life_, [&] { TriggerDisplay(!line.empty() && line.front() == '.' ? "> ." + line : "> " + line); });
    if (gone()) return;
    batch += SmtpDataLine(SmtpEncodeText(line, CharSet));
  }
  setState(TSmtpState::smtpInternalReady);
  if (!batch.empty()) {
    pumpAttached_ = true;
    idle_->feed();
    socket_->Send(batch.data(), static_cast<int>(batch.size()));
    return;
  }
  pumpAttached_ = false;
  executeCommand(TSmtpRequest::smtpData, ".", {250}, nullptr);
}

void TCustomSmtpClient::messageFailed(const std::string& why) {
  // Sending "." now would deliver a mail without its text or attachment as
  // if it were whole; dropping the connection makes the server discard it.
  pumpAttached_ = false;
  CloseAttachmentFile();
  fail("500 " + why, 500);
  closeReportError_ = 500;
  const auto alive = life_.watch();
  socket_->Close();
  if (alive.gone()) return;
  if (!requestDoneFlag_) {
    // The socket was no longer connected, so no close event came.
    connected_ = false;
    closeReportError_ = 0;
    reportDone(500);
  }
}

void TCustomSmtpClient::Quit() {
  checkReady();
  if (!connected_) {
    beginRequest(TSmtpRequest::smtpQuit);
    requestDoneFlag_ = false;
    reportDone(0);
    return;
  }
  executeCommand(TSmtpRequest::smtpQuit, "QUIT", {221}, nullptr);
  // Whatever ends the connection from now on, QUIT reaches the server.
  if (connected_ && state_ == TSmtpState::smtpWaitingResponse) socket_->Shutdown(kQuitCloseLimit);
}

void TCustomSmtpClient::Rset() {
  checkReady();
  checkConnected();
  executeCommand(TSmtpRequest::smtpRset, "RSET", {250}, nullptr);
}

void TCustomSmtpClient::Abort() {
  setState(TSmtpState::smtpAbort);
  pumpAttached_ = false;
  const auto alive = life_.watch();
  socket_->CancelDnsLookup();
  if (alive.gone()) return;
  socket_->Abort();
  if (alive.gone()) return;
  CloseAttachmentFile();
  idle_->stop();
  setState(TSmtpState::smtpReady);
}

void TCustomSmtpClient::Open() {
  unsigned steps = AuthType != TSmtpAuthType::smtpAuthNone ? stepConnect | stepEhlo | stepAuth
                   : Security != MailSecurity::None   ? stepConnect | stepEhlo
                                                      : stepConnect | stepHelo;
  if (Security == MailSecurity::StartTls) steps |= stepStartTls;
  startSequence(TSmtpRequest::smtpOpen, steps);
}

void TCustomSmtpClient::Mail() {
  checkReady();
  if (RcptName.empty()) throw SmtpException("RcptName list is empty");
  startSequence(TSmtpRequest::smtpMail, stepMailFrom | stepRcptTo | stepData);
}

// ---------------------------------------------------------------------------
// Socket events

void TCustomSmtpClient::socketLookupDone(std::uint16_t error) {
  if (timingOut_) return;  // the guard cancelled it and reports itself
  if (state_ != TSmtpState::smtpDnsLookup && state_ != TSmtpState::smtpAbort) return;
  if (error != 0) {
    if (state_ != TSmtpState::smtpAbort)
      fail("500 " + WSocketErrorText(error), 500);
    reportDone(error);
    return;
  }
  try {
    aimSocketAtLookup();
    // Commands and message batches go out at once rather than wait for the
    // peer's delayed acknowledgement.
    socket_->SetComponentOptions(wsoTcpNoDelay);
    setState(TSmtpState::smtpConnecting);
    socket_->Connect();
  } catch (const ESocketException& e) {
    fail(std::string("500 ESocketException: ") + e.what(), 500);
    reportDone(500);
  } catch (const std::exception& e) {
    fail(std::string("500 Exception: ") + e.what(), 500);
    reportDone(500);
  }
}

void TCustomSmtpClient::socketConnected(std::uint16_t error) {
  if (error != 0) {
    fail("500 " + WSocketErrorText(error), 500);
    connected_ = false;
    reportDone(error);
    const auto alive = life_.watch();
    socket_->Close();
    if (alive.gone()) return;
    if (!highLevelFlag_ && state_ != TSmtpState::smtpWaitingResponse) setState(TSmtpState::smtpReady);
    return;
  }
  connected_ = true;
  setState(TSmtpState::smtpWaitingBanner);
  // TLS from the first byte: the greeting comes once the handshake is done.
  if (Security == MailSecurity::Tls) socket_->StartTls(Host, TlsOptions);
}

void TCustomSmtpClient::socketClosed(std::uint16_t error) {
  connected_ = false;
  ++connection_;
  pumpAttached_ = false;
  lines_.reset();
  CloseAttachmentFile();
  const auto alive = life_.watch();
  events_.call(life_, [&] { TriggerSessionClosed(error); });
  if (alive.gone() || requestDoneFlag_) return;
  std::uint16_t report = WSAEINTR;
  if (closeReportError_ != 0) {
    report = static_cast<std::uint16_t>(closeReportError_);
    closeReportError_ = 0;
  } else if (state_ != TSmtpState::smtpAbort) {
    // Closed before the reply came: the request did not succeed.
    if (requestResult_ == 0) requestResult_ = WSAEINTR;
    if (errorMessage_.empty()) errorMessage_ = "500 Connection closed by the server";
  }
  reportDone(report);
}

void TCustomSmtpClient::socketSent() {
  if (!pumpAttached_) return;
  idle_->feed();
  setState(TSmtpState::smtpInternalReady);
  dataPump();
}

void TCustomSmtpClient::socketData() {
  if (lines_.overflowed()) {
    replyTooLong();
    return;
  }
  const int n = socket_->Receive(lines_.writePtr(), static_cast<int>(lines_.room()));
  if (n <= 0) return;
  lines_.commit(static_cast<std::size_t>(n));
  const std::uint64_t conn = connection_;
  const auto alive = life_.watch();
  while (auto line = lines_.next()) {
    handleLine(line->text);
    if (alive.gone()) return;
    if (connection_ != conn) {
      lines_.reset();
      return;
    }
  }
  if (lines_.overflowed()) replyTooLong();
}

void TCustomSmtpClient::inactivityTimedOut() {
  fail("500 " + inactivityText(), WSAETIMEDOUT);
  closeReportError_ = WSAETIMEDOUT;
  pumpAttached_ = false;
  CloseAttachmentFile();
  if (!abortForInactivity()) return;
  if (!requestDoneFlag_) {
    connected_ = false;
    closeReportError_ = 0;
    reportDone(WSAETIMEDOUT);
  }
}

void TCustomSmtpClient::replyTooLong() {
  // A line this long is no SMTP reply; waiting for its end would stall the
  // connection for good.
  lines_.reset();
  const std::string text =
      "500 Reply line longer than " + std::to_string(kReceiveBufferSize - 2) + " characters";
  if (!requestDoneFlag_) {
    fail(text, 500);
    closeReportError_ = 500;
  } else {
    lastResponse_ = text;
  }
  socket_->Close();
}

void TCustomSmtpClient::handleLine(const std::string& raw) {
  idle_->feed();
  const auto alive = life_.watch();
  lastResponse_ = replyText(raw);
  const std::string line = lastResponse_;
  events_.call(life_, [&] { TriggerResponse(line); });
  if (alive.gone()) return;
  switch (state_) {
    case TSmtpState::smtpWaitingBanner: {
      events_.call(life_, [&] { TriggerDisplay("< " + line); });
      // A handler may have aborted meanwhile: the request is over then.
      if (alive.gone() || requestDoneFlag_) return;
      const SmtpReplyCode rc = SmtpParseReplyCode(line);
      if (rc.valid && rc.continuation) return;
      if (!rc.valid || rc.code != 220) {
        if (errorMessage_.empty()) errorMessage_ = line;
        requestResult_ = rc.valid ? rc.code : 500;
        socket_->Close();
        return;
      }
      facts_.greeted = true;
      setState(TSmtpState::smtpConnected);
      events_.call(life_, [this] { TriggerSessionConnected(0); });
      if (alive.gone()) return;
      reportDone(0);
      return;
    }
    case TSmtpState::smtpWaitingResponse: judgeReply(line); return;
    default: events_.call(life_, [&] { TriggerDisplay("< " + line); }); return;
  }
}

void TCustomSmtpClient::judgeReply(const std::string& line) {
  const auto alive = life_.watch();
  events_.call(life_, [&] { TriggerDisplay("< " + line); });
  if (alive.gone() || requestDoneFlag_) return;
  const SmtpReplyCode rc = SmtpParseReplyCode(line);
  if (collectEhlo_ && rc.valid && rc.code == 250 && line.size() > 4) {
    // The first line is the greeting; every further one names an extension.
    if (sawEhloGreeting_ && ehloKeywords_.size() < kMaxEhloKeywords)
      ehloKeywords_.push_back(asciiUpper(trimmed(line.substr(4))));
    sawEhloGreeting_ = true;
  }
  if (rc.valid && rc.continuation) return;
  if (!rc.valid) {
    // Not a reply at all: never a success.
    requestResult_ = 500;
  } else if (okResponses_.empty()) {
    requestResult_ = rc.code < 500 ? 0 : rc.code;
  } else {
    requestResult_ = std::find(okResponses_.begin(), okResponses_.end(), rc.code) != okResponses_.end() ? 0 : rc.code;
  }
  if (requestResult_ != 0 && errorMessage_.empty()) errorMessage_ = line;
  if (next_) {
    const Continuation next = next_;
    (this->*next)();
  } else {
    reportDone(static_cast<std::uint16_t>(requestResult_));
  }
}

}  // namespace pp::net
