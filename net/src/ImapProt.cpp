// The IMAP request machine: commands and their tags, responses, the login,
// idling, and the bounds on what a server may send.
#include "pp/net/ImapProt.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "pp/net/WSocket.h"
#include "pp/net/base64.h"
#include "pp/platform/text.h"
#include "idle_guard.h"

namespace pp::net {

namespace {

constexpr std::size_t kReadChunk = 16384;
// A sequence set from a server is expanded up to this many numbers.
constexpr std::size_t kMaxSetNumbers = 100000;

// "1:3,7" (or "3:1") into its numbers, at most kMaxSetNumbers of them.
std::vector<std::uint32_t> expandSet(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::size_t at = 0;
  auto number = [&](std::uint32_t& n) {
    std::uint64_t v = 0;
    if (readDigits(text, at, v, std::uint64_t{UINT32_MAX} + 1) == 0 || v > UINT32_MAX) return false;
    n = static_cast<std::uint32_t>(v);
    return true;
  };
  while (at < text.size() && out.size() < kMaxSetNumbers) {
    std::uint32_t a = 0, b = 0;
    if (!number(a)) break;
    b = a;
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!number(b)) break;
    }
    if (a > b) std::swap(a, b);
    for (std::uint64_t v = a; v <= b && out.size() < kMaxSetNumbers; ++v) out.push_back(static_cast<std::uint32_t>(v));
    if (at < text.size() && text[at] == ',') ++at;
    else break;
  }
  return out;
}

std::string statusText(const ImapResponse& r) {
  std::string s = r.name;
  if (!r.code.empty()) s += " [" + r.code + "]";
  if (!r.text.empty()) s += " " + r.text;
  return s;
}

bool has8Bit(const std::vector<ImapArg>& args) {
  for (const auto& a : args)
    if (a.kind != ImapArg::Kind::Atom)
      for (char c : a.text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

TCustomImapCli::TCustomImapCli(EventLoop& loop) : MailClientCore(loop, "imap") {}

TCustomImapCli::~TCustomImapCli() = default;

bool TCustomImapCli::HasCapability(const std::string& name) const { return caps_.count(asciiUpper(name)) > 0; }

void TCustomImapCli::setState(TImapState s) {
  if (s == state_) return;
  state_ = s;
  events_.call(life_, [this] {
    if (OnStateChange) OnStateChange(*this);
  });
}

void TCustomImapCli::display(const std::string& msg) {
  events_.call(life_, [&] {
    if (OnDisplay) OnDisplay(*this, msg);
  });
}

void TCustomImapCli::refuse(const std::string& text) {
  errorMessage_ = text;
  display(text);
  throw ImapException(text);
}

void TCustomImapCli::checkReady() const {
  if (state_ != TImapState::imapReady) throw ImapException("IMAP component not ready");
}

void TCustomImapCli::checkConnected() const {
  if (!connected_) throw ImapException("IMAP component not connected");
}

void TCustomImapCli::checkEncrypted() {
  if (Security != MailSecurity::None && !socket_->TlsEstablished())
    refuse("Die Verbindung ist nicht verschlüsselt: die Anmeldung wird nicht gesendet.");
}

void TCustomImapCli::checkState(TImapProtocolState least, const char* what) {
  if (static_cast<int>(protocolState_) < static_cast<int>(least)) refuse(std::string(what) + " command invalid now");
}

void TCustomImapCli::RequestDoneMessage(TImapRequest rqType, std::uint16_t error) {
  if (OnRequestDone) OnRequestDone(*this, rqType, error);
}

// --- Sending ---------------------------------------------------------------

void TCustomImapCli::begin(TImapRequest rq, const std::vector<ImapArg>& args, After after, const std::string* sasl) {
  checkReady();
  checkConnected();
  // Composed before anything changes: a command that cannot be written is
  // refused with nothing sent.
  char tag[16];
  std::snprintf(tag, sizeof tag, "P%04u", (tagCounter_ + 1) % 10000);
  ImapCommand cmd = ImapComposeCommand(tag, args, HasCapability("LITERAL+"));
  if (sasl) {
    // The login's answer goes with the command where the server takes it
    // so, else after its go-ahead; it is never shown.
    if (HasCapability("SASL-IR"))
      cmd.chunks.back().insert(cmd.chunks.back().size() - 2, " " + *sasl);
    else
      cmd.chunks.push_back(*sasl + "\r\n");
    cmd.shown += " ********";
  }
  if (!opening_) {
    // A request of its own: what went wrong before is told no more.
    currentRequest_ = rq;
    errorMessage_.clear();
  }
  reported_ = false;
  requestError_ = 0;
  responses_ = 0;
  requestBytes_ = 0;
  lastCode_.clear();
  ++tagCounter_;
  tag_ = tag;
  chunks_ = std::move(cmd.chunks);
  chunkAt_ = 0;
  after_ = after;
  idleCommand_ = !args.empty() && args[0].text == "IDLE";
  authCommand_ = sasl != nullptr;
  armInactivity(InactivityTimeout);
  const auto alive = life_.watch();
  setState(TImapState::imapWaitingReply);
  if (alive.gone()) return;
  display("> " + cmd.shown);
  if (alive.gone() || reported_ || !connected_) return;  // aborted or closed meanwhile
  sendChunk();
}

void TCustomImapCli::chain(const std::vector<ImapArg>& args, After after) {
  // The running request goes on with one more command; a command that
  // cannot be written ends it.
  const bool opening = opening_;
  try {
    opening_ = true;  // keeps the request's number
    state_ = TImapState::imapReady;
    begin(currentRequest_, args, after);
    opening_ = opening;
  } catch (const ImapException& e) {
    opening_ = opening;
    fail(500, e.what());
    report(500);
  }
}

void TCustomImapCli::sendChunk() {
  if (chunkAt_ >= chunks_.size()) return;
  socket_->SendText(chunks_[chunkAt_++]);
}

void TCustomImapCli::fail(std::uint16_t error, const std::string& message) {
  requestError_ = error;
  if (errorMessage_.empty()) errorMessage_ = message;
}

void TCustomImapCli::report(std::uint16_t error) {
  if (reported_) return;
  const auto alive = life_.watch();
  if (opening_ && error == 0 && protocolState_ == TImapProtocolState::imapNotAuthenticated && connected_) {
    // Connected within Open: the login follows in the same request.
    try {
      startLogin();
      return;
    } catch (const ImapException& e) {
      if (alive.gone()) return;
      if (errorMessage_.empty()) errorMessage_ = e.what();
      error = 500;
    }
  }
  reported_ = true;
  opening_ = false;
  tag_.clear();
  chunks_.clear();
  if (state_ != TImapState::imapIdling) {
    setState(TImapState::imapReady);
    if (alive.gone()) return;
  }
  postReport(currentRequest_, error);
}

void TCustomImapCli::postReport(TImapRequest rq, std::uint16_t error) {
  postRequestDone([this, rq, error] { RequestDoneMessage(rq, error); });
}

void TCustomImapCli::dropConnection(std::uint16_t error, const std::string& message) {
  const auto alive = life_.watch();
  fail(error, message);
  display(message);
  if (alive.gone()) return;
  socket_->Abort();  // the close reports
}

// --- Connect ---------------------------------------------------------------

void TCustomImapCli::Connect() {
  checkReady();
  if (connected_) throw ImapException("IMAP component already connected");
  if (!opening_) currentRequest_ = TImapRequest::imapConnect;
  reported_ = false;
  requestError_ = 0;
  reader_.setLimits({std::size_t(1) << 20, MaxLiteral, MaxRequestBytes});
  reader_.reset();
  tag_.clear();
  chunks_.clear();
  caps_.clear();
  capsKnown_ = false;
  mailbox_.clear();
  byeText_.clear();
  logoutReplied_ = false;
  responses_ = 0;
  requestBytes_ = 0;
  protocolState_ = TImapProtocolState::imapDisconnected;
  facts_ = {};
  errorMessage_.clear();
  armInactivity(InactivityTimeout);
  const auto alive = life_.watch();
  setState(TImapState::imapDnsLookup);
  if (alive.gone()) return;
  try {
    socket_->DnsLookup(Host);
  } catch (const std::exception& ex) {
    if (!reported_) failStart(ex);
  }
}

void TCustomImapCli::Open() {
  if (connected_) throw ImapException("IMAP component already connected");
  checkReady();
  currentRequest_ = TImapRequest::imapOpen;
  opening_ = true;
  try {
    Connect();
  } catch (...) {
    opening_ = false;
    throw;
  }
}

void TCustomImapCli::failStart(const std::exception& ex) {
  lastResponse_ = ex.what();
  fail(500, lastResponse_);
  report(500);
}

void TCustomImapCli::socketLookupDone(std::uint16_t error) {
  if (timingOut_ || reported_ || state_ != TImapState::imapDnsLookup) return;
  if (error) {
    lastResponse_ = WSocketErrorText(error);
    fail(error, lastResponse_);
    report(error);
    return;
  }
  const auto alive = life_.watch();
  try {
    aimSocketAtLookup();
    setState(TImapState::imapConnecting);
    if (alive.gone()) return;
    socket_->Connect();
  } catch (const std::exception& ex) {
    failStart(ex);
  }
}

void TCustomImapCli::socketConnected(std::uint16_t error) {
  if (state_ != TImapState::imapConnecting) return;
  const auto alive = life_.watch();
  if (error) {
    lastResponse_ = WSocketErrorText(error);
    connected_ = false;
    fail(error, lastResponse_);
    report(error);
    if (alive.gone()) return;
    socket_->Close();
    return;
  }
  connected_ = true;
  setState(TImapState::imapWaitingGreeting);
  if (alive.gone()) return;
  // TLS from the first byte: the greeting comes once the handshake is done.
  if (Security == MailSecurity::Tls) socket_->StartTls(Host, TlsOptions);
}

void TCustomImapCli::socketTlsDone(std::uint16_t error) {
  const auto alive = life_.watch();
  if (error != 0) {
    // The socket closes right after this; the close ends the request.
    lastResponse_ = socket_->TlsReason();
    requestError_ = 500;
    errorMessage_ = lastResponse_;
    display(lastResponse_);
    return;
  }
  idle_->feed();
  display(encryptedText());
  if (alive.gone() || state_ == TImapState::imapWaitingGreeting || reported_) return;
  // After STARTTLS: what the server said it offers in the clear counts no more.
  caps_.clear();
  capsKnown_ = false;
  chain({ImapArg::atom("CAPABILITY")}, nullptr);
}

void TCustomImapCli::greeting(const ImapResponse& r) {
  const auto alive = life_.watch();
  const bool ok = r.kind == ImapResponse::Kind::Untagged && (r.name == "OK" || r.name == "PREAUTH");
  if (!ok) {
    fail(500, r.name == "BYE" ? statusText(r) : "No IMAP greeting: " + lastResponse_);
    socket_->Close();  // the close reports
    return;
  }
  statusCode(r);
  if (r.name == "PREAUTH" && Security != MailSecurity::None && !socket_->TlsEstablished()) {
    // Logged in before STARTTLS could be sent: everything would go in the clear.
    dropConnection(500, "Der Server meldet vor der Verschlüsselung eine Anmeldung (PREAUTH): es wird nichts gesendet.");
    return;
  }
  facts_.greeted = true;
  protocolState_ = r.name == "PREAUTH" ? TImapProtocolState::imapAuthenticated : TImapProtocolState::imapNotAuthenticated;
  setState(TImapState::imapWaitingReply);
  if (alive.gone()) return;
  events_.call(life_, [this] {
    if (OnSessionConnected) OnSessionConnected(*this, 0);
  });
  if (alive.gone() || reported_) return;
  afterGreeting();
}

void TCustomImapCli::afterGreeting() {
  if (Security == MailSecurity::StartTls && !socket_->Tls()) {
    if (capsKnown_ && !HasCapability("STARTTLS")) {
      dropConnection(500, "Der Server bietet kein STARTTLS an: ohne Verschlüsselung wird nichts gesendet.");
      return;
    }
    chain({ImapArg::atom("STARTTLS")}, &TCustomImapCli::afterStartTls);
    return;
  }
  if (!capsKnown_) {
    chain({ImapArg::atom("CAPABILITY")}, nullptr);
    return;
  }
  report(0);
}

void TCustomImapCli::StartTls() {
  checkReady();
  if (protocolState_ != TImapProtocolState::imapNotAuthenticated) refuse("STARTTLS command invalid now");
  if (socket_->Tls()) refuse("Die Verbindung ist schon verschlüsselt.");
  begin(TImapRequest::imapStartTls, {ImapArg::atom("STARTTLS")}, &TCustomImapCli::afterStartTls);
}

void TCustomImapCli::afterStartTls() {
  // What came in the clear after the answer cannot pass for encrypted data.
  reader_.reset();
  tag_.clear();
  socket_->StartTls(Host, TlsOptions);
}

void TCustomImapCli::Capability() {
  checkReady();
  checkConnected();
  begin(TImapRequest::imapCapability, {ImapArg::atom("CAPABILITY")}, nullptr);
}

// --- Login -----------------------------------------------------------------

void TCustomImapCli::Login() {
  checkReady();
  if (protocolState_ != TImapProtocolState::imapNotAuthenticated) refuse("LOGIN command invalid now");
  checkConnected();
  currentRequest_ = TImapRequest::imapLogin;
  startLogin();
}

void TCustomImapCli::startLogin() {
  checkEncrypted();
  const bool opening = opening_;
  opening_ = true;  // the request keeps its number
  state_ = TImapState::imapReady;
  try {
    loginCommand();
  } catch (...) {
    opening_ = opening;
    throw;
  }
  opening_ = opening;
}

void TCustomImapCli::loginCommand() {
  if (!HasCapability("LOGINDISABLED")) {
    facts_.loginSent = true;
    begin(currentRequest_, {ImapArg::atom("LOGIN"), ImapArg::string(UserName), ImapArg::secret(PassWord)},
          &TCustomImapCli::afterLogin);
    return;
  }
  if (!HasCapability("AUTH=PLAIN"))
    refuse("Der Server nimmt hier keine Anmeldung an (LOGINDISABLED) und bietet kein AUTHENTICATE PLAIN: "
           "STARTTLS oder SSL/TLS wählen.");
  const std::string payload = base64Encode(std::string(1, '\0') + UserName + std::string(1, '\0') + PassWord);
  facts_.loginSent = true;
  begin(currentRequest_, {ImapArg::atom("AUTHENTICATE"), ImapArg::atom("PLAIN")}, &TCustomImapCli::afterLogin,
        &payload);
}

void TCustomImapCli::afterLogin() {
  protocolState_ = TImapProtocolState::imapAuthenticated;
  facts_.loginAccepted = true;
  if (lastCode_ == "CAPABILITY") {
    report(0);
    return;
  }
  caps_.clear();
  capsKnown_ = false;
  chain({ImapArg::atom("CAPABILITY")}, nullptr);
}

// --- Mailboxes -------------------------------------------------------------

void TCustomImapCli::mailboxCommand(TImapRequest rq, const char* word, const std::string& mailbox, After after) {
  checkReady();
  checkState(TImapProtocolState::imapAuthenticated, word);
  checkConnected();
  std::vector<ImapArg> args{ImapArg::atom(word), ImapArg::string(ImapMailboxName(mailbox))};
  const bool selecting = rq == TImapRequest::imapSelect || rq == TImapRequest::imapExamine;
  if (selecting && HasCapability("CONDSTORE")) args.push_back(ImapArg::atom("(CONDSTORE)"));
  begin(rq, args, after);
  if (!selecting || reported_) return;
  // Whatever was selected is no more, whether this one comes or not.
  selecting_ = mailbox;
  mailbox_.clear();
  if (protocolState_ == TImapProtocolState::imapSelected) protocolState_ = TImapProtocolState::imapAuthenticated;
  exists_ = uidNext_ = selectValidity_ = 0;
  highestModSeq_ = 0;
  permanentFlags_.clear();
}

void TCustomImapCli::Select(const std::string& mailbox) {
  mailboxCommand(TImapRequest::imapSelect, "SELECT", mailbox, &TCustomImapCli::afterSelect);
}

void TCustomImapCli::Examine(const std::string& mailbox) {
  mailboxCommand(TImapRequest::imapExamine, "EXAMINE", mailbox, &TCustomImapCli::afterSelect);
}

void TCustomImapCli::afterSelect() {
  mailbox_ = selecting_;
  protocolState_ = TImapProtocolState::imapSelected;
  uidValidity_ = selectValidity_;
  uidValidityChanged_ = false;
  auto known = std::find_if(knownValidity_.begin(), knownValidity_.end(),
                            [&](const auto& k) { return k.first == mailbox_; });
  if (known == knownValidity_.end()) {
    knownValidity_.emplace_back(mailbox_, uidValidity_);
  } else {
    uidValidityChanged_ = known->second != uidValidity_;
    known->second = uidValidity_;
  }
  report(0);
}

void TCustomImapCli::Create(const std::string& mailbox) {
  mailboxCommand(TImapRequest::imapCreate, "CREATE", mailbox, nullptr);
}

// --- Messages --------------------------------------------------------------

void TCustomImapCli::UidSearch(const std::vector<ImapArg>& criteria) {
  checkReady();
  checkState(TImapProtocolState::imapSelected, "SEARCH");
  checkConnected();
  if (criteria.empty()) throw ImapException("SEARCH without criteria");
  std::vector<ImapArg> args{ImapArg::atom("UID"), ImapArg::atom("SEARCH")};
  if (has8Bit(criteria)) {
    args.push_back(ImapArg::atom("CHARSET"));
    args.push_back(ImapArg::atom("UTF-8"));
  }
  args.insert(args.end(), criteria.begin(), criteria.end());
  begin(TImapRequest::imapSearch, args, nullptr);
  if (!reported_) searchResults_.clear();
}

void TCustomImapCli::UidFetch(const std::vector<std::uint32_t>& uids) {
  checkReady();
  checkState(TImapProtocolState::imapSelected, "FETCH");
  checkConnected();
  const std::string set = ImapSequenceSet(uids);
  const char* items = HasCapability("CONDSTORE") ? "(UID FLAGS MODSEQ BODY.PEEK[])" : "(UID FLAGS BODY.PEEK[])";
  messages_.clear();
  fetching_ = std::set<std::uint32_t>(uids.begin(), uids.end());
  begin(TImapRequest::imapFetch, {ImapArg::atom("UID"), ImapArg::atom("FETCH"), ImapArg::atom(set), ImapArg::atom(items)},
        nullptr);
}

void TCustomImapCli::UidStore(const std::vector<std::uint32_t>& uids, const std::vector<std::string>& flags, bool add,
                              std::uint64_t unchangedSince) {
  checkReady();
  checkState(TImapProtocolState::imapSelected, "STORE");
  checkConnected();
  const std::string set = ImapSequenceSet(uids);
  if (flags.empty()) throw ImapException("STORE without flags");
  std::string list = "(";
  for (const auto& f : flags) {
    if (!ImapIsFlag(f)) throw ImapException("Not a flag or keyword: " + f);
    if (list.size() > 1) list += ' ';
    list += f;
  }
  list += ')';
  std::vector<ImapArg> args{ImapArg::atom("UID"), ImapArg::atom("STORE"), ImapArg::atom(set)};
  if (unchangedSince > 0 && HasCapability("CONDSTORE"))
    args.push_back(ImapArg::atom("(UNCHANGEDSINCE " + std::to_string(unchangedSince) + ")"));
  args.push_back(ImapArg::atom(add ? "+FLAGS.SILENT" : "-FLAGS.SILENT"));
  args.push_back(ImapArg::atom(list));
  begin(TImapRequest::imapStore, args, nullptr);
  if (!reported_) modified_.clear();
}

void TCustomImapCli::UidCopy(const std::vector<std::uint32_t>& uids, const std::string& mailbox) {
  checkReady();
  checkState(TImapProtocolState::imapSelected, "COPY");
  checkConnected();
  const std::string set = ImapSequenceSet(uids);
  copyUidValidity_ = 0;
  copiedUids_.clear();
  begin(TImapRequest::imapCopy,
        {ImapArg::atom("UID"), ImapArg::atom("COPY"), ImapArg::atom(set), ImapArg::string(ImapMailboxName(mailbox))},
        nullptr);
}

void TCustomImapCli::UidMove(const std::vector<std::uint32_t>& uids, const std::string& mailbox) {
  checkReady();
  checkState(TImapProtocolState::imapSelected, "MOVE");
  checkConnected();
  const std::string set = ImapSequenceSet(uids);
  const std::string name = ImapMailboxName(mailbox);
  copyUidValidity_ = 0;
  copiedUids_.clear();
  if (HasCapability("MOVE")) {
    begin(TImapRequest::imapMove, {ImapArg::atom("UID"), ImapArg::atom("MOVE"), ImapArg::atom(set), ImapArg::string(name)},
          nullptr);
    return;
  }
  pendingUids_ = uids;
  begin(TImapRequest::imapMove, {ImapArg::atom("UID"), ImapArg::atom("COPY"), ImapArg::atom(set), ImapArg::string(name)},
        &TCustomImapCli::afterCopyForMove);
}

void TCustomImapCli::afterCopyForMove() {
  chain({ImapArg::atom("UID"), ImapArg::atom("STORE"), ImapArg::atom(ImapSequenceSet(pendingUids_)),
         ImapArg::atom("+FLAGS.SILENT"), ImapArg::atom("(\\Deleted)")},
        &TCustomImapCli::afterDeleteForMove);
}

void TCustomImapCli::afterDeleteForMove() {
  // Without UIDPLUS only a plain EXPUNGE is there, which also takes what
  // another client marked deleted.
  if (HasCapability("UIDPLUS"))
    chain({ImapArg::atom("UID"), ImapArg::atom("EXPUNGE"), ImapArg::atom(ImapSequenceSet(pendingUids_))}, nullptr);
  else
    chain({ImapArg::atom("EXPUNGE")}, nullptr);
}

void TCustomImapCli::Expunge() {
  checkReady();
  checkState(TImapProtocolState::imapSelected, "EXPUNGE");
  checkConnected();
  begin(TImapRequest::imapExpunge, {ImapArg::atom("EXPUNGE")}, nullptr);
}

void TCustomImapCli::UidExpunge(const std::vector<std::uint32_t>& uids) {
  checkReady();
  checkState(TImapProtocolState::imapSelected, "EXPUNGE");
  checkConnected();
  if (!HasCapability("UIDPLUS")) refuse("The server offers no UID EXPUNGE (UIDPLUS)");
  begin(TImapRequest::imapUidExpunge,
        {ImapArg::atom("UID"), ImapArg::atom("EXPUNGE"), ImapArg::atom(ImapSequenceSet(uids))}, nullptr);
}

void TCustomImapCli::Noop() {
  checkReady();
  checkState(TImapProtocolState::imapNotAuthenticated, "NOOP");
  checkConnected();
  begin(TImapRequest::imapNoop, {ImapArg::atom("NOOP")}, nullptr);
}

// --- Idle ------------------------------------------------------------------

void TCustomImapCli::Idle() {
  checkReady();
  checkState(TImapProtocolState::imapAuthenticated, "IDLE");
  checkConnected();
  if (!HasCapability("IDLE")) refuse("The server offers no IDLE");
  begin(TImapRequest::imapIdle, {ImapArg::atom("IDLE")}, nullptr);
}

void TCustomImapCli::Done() {
  if (state_ != TImapState::imapIdling) throw ImapException("DONE: the client is not idling");
  checkConnected();
  currentRequest_ = TImapRequest::imapDone;
  reported_ = false;
  requestError_ = 0;
  errorMessage_.clear();
  responses_ = 0;
  requestBytes_ = 0;
  idleCommand_ = false;
  armInactivity(InactivityTimeout);
  const auto alive = life_.watch();
  setState(TImapState::imapWaitingReply);
  if (alive.gone()) return;
  display("> DONE");
  if (alive.gone() || reported_ || !connected_) return;
  socket_->SendText("DONE\r\n");  // the IDLE's own tag answers it
}

void TCustomImapCli::continuation() {
  if (reported_ && state_ != TImapState::imapIdling) return;
  if (chunkAt_ < chunks_.size()) {
    sendChunk();
    return;
  }
  if (idleCommand_ && state_ == TImapState::imapWaitingReply && currentRequest_ == TImapRequest::imapIdle) {
    idleCommand_ = false;
    const auto alive = life_.watch();
    // Idling: nothing may come for many minutes, and a flood is counted
    // from here.
    setState(TImapState::imapIdling);
    if (alive.gone()) return;
    responses_ = 0;
    requestBytes_ = 0;
    const std::string tag = tag_;
    report(0);
    tag_ = tag;  // the tagged end of the idle still comes
    return;
  }
  // A second challenge to our login: called off, the server then refuses.
  if (authCommand_ && !reported_) socket_->SendText("*\r\n");
}

// --- Logout ----------------------------------------------------------------

void TCustomImapCli::Logout() {
  checkReady();
  logoutReplied_ = false;
  if (!connected_) {
    currentRequest_ = TImapRequest::imapLogout;
    reported_ = false;
    requestError_ = 0;
    report(0);
    return;
  }
  begin(TImapRequest::imapLogout, {ImapArg::atom("LOGOUT")}, &TCustomImapCli::afterLogoutReply);
  if (!reported_ && (InactivityTimeout <= Millis(0) || InactivityTimeout > kLogoutTimeout)) {
    idle_->stop();  // counted afresh with the shorter limit
    armInactivity(kLogoutTimeout);
  }
}

void TCustomImapCli::afterLogoutReply() {
  logoutReplied_ = true;
  if (!connected_) {
    report(0);
    return;
  }
  socket_->Close();  // the close reports
}

// --- Abort -----------------------------------------------------------------

void TCustomImapCli::Abort() {
  const auto alive = life_.watch();
  setState(TImapState::imapAborting);
  if (alive.gone()) return;
  idle_->stop();
  socket_->CancelDnsLookup();
  if (alive.gone()) return;
  socket_->Abort();
  if (alive.gone()) return;
  reader_.reset();  // nothing received before is handed out after
  connected_ = false;
  protocolState_ = TImapProtocolState::imapDisconnected;
  opening_ = false;
  if (!reported_) {
    if (requestError_ == 0) requestError_ = 10004;
    report(10004);
    if (alive.gone()) return;
  }
  setState(TImapState::imapReady);
}

// --- Receiving -------------------------------------------------------------

void TCustomImapCli::socketData() {
  const auto alive = life_.watch();
  std::exception_ptr first;
  // One read per event: the socket raises the event again while bytes wait,
  // and gives the loop its turn in between.
  for (bool read = false;; read = true) {
    while (auto wire = reader_.next()) {
      try {
        handle(*wire);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
      if (alive.gone()) {
        if (first) std::rethrow_exception(first);
        return;
      }
      // Dropped or aborted meanwhile: what is left is nobody's business.
      if (!connected_) break;
    }
    if (reader_.fault() != ImapResponseReader::Fault::None) {
      if (connected_) readerFault();
      break;
    }
    if (read || !connected_) break;
    char buf[kReadChunk];
    const int n = socket_->Receive(buf, static_cast<int>(sizeof buf));
    if (n <= 0) break;
    // A literal on its way shows the server is there; the rest of a line
    // that never ends does not.
    if (reader_.inLiteral()) idle_->feed();
    reader_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  if (first) std::rethrow_exception(first);
}

void TCustomImapCli::readerFault() {
  const auto limit = std::to_string(reader_.faultSize());
  switch (reader_.fault()) {
    case ImapResponseReader::Fault::LiteralTooLarge:
      dropConnection(500, "The server announced a literal of " + limit + " bytes, more than the " +
                              std::to_string(reader_.limits().literal) + " taken");
      break;
    case ImapResponseReader::Fault::LineTooLong:
      dropConnection(500, "The server sent a line of more than " + limit + " bytes");
      break;
    case ImapResponseReader::Fault::ResponseTooLarge:
      dropConnection(500, "The server sent a response of more than " + limit + " bytes");
      break;
    case ImapResponseReader::Fault::None: break;
  }
}

void TCustomImapCli::handle(const ImapWire& wire) {
  const auto alive = life_.watch();
  idle_->feed();
  ++responses_;
  requestBytes_ += wire.bytes();
  lastResponse_ = ImapShown(wire);
  events_.call(life_, [this] {
    if (OnResponse) OnResponse(*this, lastResponse_);
  });
  if (alive.gone()) return;
  if (responses_ > MaxResponses || requestBytes_ > MaxRequestBytes) {
    dropConnection(500, "The server sent more than " +
                            (responses_ > MaxResponses ? std::to_string(MaxResponses) + " responses"
                                                       : std::to_string(MaxRequestBytes) + " bytes") +
                            " to one command");
    return;
  }
  display("< " + lastResponse_);
  if (alive.gone()) return;
  std::string why;
  const auto r = ImapParseResponse(wire, &why);
  if (state_ == TImapState::imapWaitingGreeting) {
    if (r) {
      greeting(*r);
    } else {
      fail(500, "No IMAP greeting: " + lastResponse_);
      socket_->Close();
    }
    return;
  }
  if (!r) {
    // Our own answer unreadable: the request cannot end otherwise.
    if (!tag_.empty() && wire.text[0].starts_with(tag_ + " ")) {
      fail(500, "An answer the client cannot read (" + why + "): " + lastResponse_);
      report(500);
    }
    return;
  }
  switch (r->kind) {
    case ImapResponse::Kind::Continuation: continuation(); break;
    case ImapResponse::Kind::Tagged: tagged(*r); break;
    case ImapResponse::Kind::Untagged: untagged(*r); break;
  }
}

void TCustomImapCli::tagged(const ImapResponse& r) {
  if (tag_.empty() || r.tag != tag_) return;  // stale or stray
  const auto alive = life_.watch();
  lastCode_ = r.code;
  statusCode(r);
  tag_.clear();
  chunks_.clear();
  // An IDLE answered before the server idled never idled.
  const bool idleNeverBegan = idleCommand_;
  idleCommand_ = false;
  authCommand_ = false;
  const bool good = (r.name == "OK" && !idleNeverBegan) ||
                    (currentRequest_ == TImapRequest::imapCreate && r.code == "ALREADYEXISTS");
  if (state_ == TImapState::imapIdling && reported_) {
    // The server ended the idle by itself.
    currentRequest_ = TImapRequest::imapDone;
    reported_ = false;
    state_ = TImapState::imapWaitingReply;
    if (!good) fail(500, statusText(r));
    report(good ? 0 : 500);
    return;
  }
  if (reported_) return;
  if (!good) {
    if (after_ == &TCustomImapCli::afterStartTls)
      fail(500, "Der Server nimmt STARTTLS nicht an: ohne Verschlüsselung wird nichts gesendet (" + statusText(r) + ")");
    else
      fail(500, statusText(r));
    after_ = nullptr;
    report(500);
    return;
  }
  if (requestError_ != 0) {
    report(requestError_);
    return;
  }
  const After next = after_;
  after_ = nullptr;
  if (next)
    (this->*next)();
  else
    report(0);
  (void)alive;
}

void TCustomImapCli::statusCode(const ImapResponse& r) {
  const auto& a = r.codeArgs;
  const auto num = [&](std::size_t i) -> std::optional<std::uint32_t> {
    return i < a.size() ? a[i].number() : std::nullopt;
  };
  if (r.code == "CAPABILITY") {
    caps_.clear();
    for (const auto& v : a)
      if (v.type == ImapValue::Type::Atom) caps_.insert(asciiUpper(v.text));
    capsKnown_ = true;
  } else if (r.code == "UIDVALIDITY" && num(0)) {
    const bool selecting = !reported_ && (currentRequest_ == TImapRequest::imapSelect ||
                                          currentRequest_ == TImapRequest::imapExamine);
    if (selecting) {
      selectValidity_ = *num(0);
    } else if (protocolState_ == TImapProtocolState::imapSelected && *num(0) != uidValidity_) {
      // Every UID known of this mailbox names nothing any more.
      uidValidity_ = *num(0);
      uidValidityChanged_ = true;
      for (auto& k : knownValidity_)
        if (k.first == mailbox_) k.second = uidValidity_;
      if (!reported_) fail(500, "The mailbox's UIDVALIDITY changed: its UIDs name other messages now");
    }
  } else if (r.code == "UIDNEXT" && num(0)) {
    uidNext_ = *num(0);
  } else if (r.code == "HIGHESTMODSEQ" && !a.empty() && a[0].number64()) {
    highestModSeq_ = *a[0].number64();
  } else if (r.code == "PERMANENTFLAGS" && !a.empty() && a[0].type == ImapValue::Type::List) {
    permanentFlags_.clear();
    for (const auto& f : a[0].items) permanentFlags_.push_back(f.text);
  } else if (r.code == "COPYUID" && a.size() >= 3 && num(0)) {
    copyUidValidity_ = *num(0);
    copiedUids_ = expandSet(a[2].text);
  } else if (r.code == "MODIFIED" && !a.empty()) {
    modified_ = expandSet(a[0].text);
  }
}

void TCustomImapCli::untagged(const ImapResponse& r) {
  const auto alive = life_.watch();
  if (r.isStatus()) {
    statusCode(r);
    if (r.name == "BYE") byeText_ = r.text;
  } else if (r.name == "CAPABILITY") {
    caps_.clear();
    for (const auto& v : r.data)
      if (v.type == ImapValue::Type::Atom) caps_.insert(asciiUpper(v.text));
    capsKnown_ = true;
  } else if (r.name == "EXISTS" && r.number) {
    exists_ = *r.number;
    const std::uint32_t n = exists_;
    events_.call(life_, [&] {
      if (OnExists) OnExists(*this, n);
    });
  } else if (r.name == "EXPUNGE" && r.number) {
    if (exists_ > 0) --exists_;
    const std::uint32_t n = *r.number;
    events_.call(life_, [&] {
      if (OnExpunge) OnExpunge(*this, n);
    });
  } else if (r.name == "FETCH" && r.number) {
    fetchData(r);
  } else if (r.name == "SEARCH" && currentRequest_ == TImapRequest::imapSearch && !reported_) {
    for (const auto& v : r.data)
      if (const auto n = v.number(); n && searchResults_.size() < kMaxSetNumbers) searchResults_.push_back(*n);
  }
  if (alive.gone()) return;
  events_.call(life_, [&] {
    if (OnUntagged) OnUntagged(*this, r);
  });
}

void TCustomImapCli::fetchData(const ImapResponse& r) {
  if (r.data.empty() || r.data[0].type != ImapValue::Type::List) return;
  const auto& items = r.data[0].items;
  ImapMessage m;
  m.seq = *r.number;
  bool hasBody = false;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const ImapValue& key = items[i];
    const ImapValue& value = items[i + 1];
    if (key.is("UID")) {
      m.uid = value.number().value_or(0);
    } else if (key.is("FLAGS") && value.type == ImapValue::Type::List) {
      for (const auto& f : value.items) m.flags.push_back(f.text);
    } else if (key.is("MODSEQ") && value.type == ImapValue::Type::List && !value.items.empty()) {
      m.modSeq = value.items[0].number64().value_or(0);
    } else if (key.is("BODY[]") && (value.type == ImapValue::Type::String || value.type == ImapValue::Type::Nil)) {
      m.body = value.text;
      hasBody = value.type == ImapValue::Type::String;
    }
  }
  // Only what was asked for: flag changes told on their own stay events.
  if (currentRequest_ != TImapRequest::imapFetch || reported_ || !hasBody || !fetching_.count(m.uid)) return;
  messages_.push_back(std::move(m));
  const ImapMessage& kept = messages_.back();
  events_.call(life_, [&] {
    if (OnFetched) OnFetched(*this, kept);
  });
}

// --- The end of the connection ----------------------------------------------

void TCustomImapCli::inactivityTimedOut() {
  if (reported_) return;
  lastResponse_ = inactivityText();
  if (errorMessage_.empty()) errorMessage_ = lastResponse_;
  requestError_ = 10060;
  if (!abortForInactivity()) return;
  if (!reported_) {
    connected_ = false;
    protocolState_ = TImapProtocolState::imapDisconnected;
    report(10060);
  }
}

void TCustomImapCli::socketClosed(std::uint16_t error) {
  const auto alive = life_.watch();
  connected_ = false;
  const bool idling = state_ == TImapState::imapIdling && reported_;
  events_.call(life_, [&] {
    if (OnSessionClosed) OnSessionClosed(*this, error);
  });
  if (alive.gone()) return;
  protocolState_ = TImapProtocolState::imapDisconnected;
  mailbox_.clear();
  if (state_ == TImapState::imapAborting) return;  // Abort reports itself
  const std::string said = byeText_.empty() ? "Connection closed by the server" : "The server said goodbye: " + byeText_;
  if (idling) {
    currentRequest_ = TImapRequest::imapDone;
    reported_ = false;
    state_ = TImapState::imapWaitingReply;
    if (requestError_ == 0) fail(10004, said);
    report(requestError_);
    return;
  }
  if (reported_) return;
  if (currentRequest_ == TImapRequest::imapLogout && requestError_ == 0) {
    report(logoutReplied_ || !byeText_.empty() ? 0 : 10004);
    return;
  }
  if (requestError_ == 0) fail(timingOut_ ? 10060 : 10004, said);
  report(requestError_);
}

}  // namespace pp::net
