#pragma once
// Asynchronous IMAP client. Every operation only starts a request and returns
// at once; responses arrive through the socket's events on the loop's thread,
// and the end of each request is reported by one OnRequestDone, always posted
// to the loop, never raised inside the call that finished the request. One
// request runs at a time. An operation refused before anything is sent raises
// ImapException, and no OnRequestDone follows.
//
// Messages are named by UID throughout. What the server offers beyond the
// base protocol is used where it says so: LITERAL+ for literals without a
// go-ahead, MOVE, UIDPLUS (COPYUID, UID EXPUNGE), CONDSTORE (MODSEQ on
// fetches, conditional stores) and IDLE.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pp/net/imap_parse.h"
#include "pp/net/mail_client_core.h"
#include "pp/platform/event_loop.h"

namespace pp::net {

enum class TImapProtocolState { imapDisconnected, imapNotAuthenticated, imapAuthenticated, imapSelected };

// The numbers are what OnRequestDone passes as RqType.
enum class TImapRequest : int {
  imapConnect = 0,
  imapOpen = 1,  // Connect, then Login
  imapStartTls = 2,
  imapCapability = 3,
  imapLogin = 4,
  imapSelect = 5,
  imapExamine = 6,
  imapCreate = 7,
  imapSearch = 8,
  imapFetch = 9,
  imapStore = 10,
  imapCopy = 11,
  imapMove = 12,
  imapExpunge = 13,
  imapUidExpunge = 14,
  imapNoop = 15,
  imapIdle = 16,  // done once the server idles
  imapDone = 17,  // the end of an idle, whoever ended it
  imapLogout = 18,
};

// The request machine.
enum class TImapState {
  imapReady,
  imapDnsLookup,
  imapConnecting,
  imapWaitingGreeting,
  imapWaitingReply,
  imapIdling,  // IDLE runs; only Done, Logout and Abort are taken
  imapAborting,
};

// One message of a UID FETCH.
struct ImapMessage {
  std::uint32_t seq = 0;
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::uint64_t modSeq = 0;  // 0 unless the server keeps them
  std::string body;          // the whole message as the server holds it
};

class TCustomImapCli;
using TImapDisplay = std::function<void(TCustomImapCli& sender, const std::string& msg)>;
using TImapNotify = std::function<void(TCustomImapCli& sender)>;
using TImapRequestDone = std::function<void(TCustomImapCli& sender, TImapRequest rqType, std::uint16_t error)>;
using TImapSessionEvent = std::function<void(TCustomImapCli& sender, std::uint16_t error)>;
using TImapNumberEvent = std::function<void(TCustomImapCli& sender, std::uint32_t number)>;
using TImapMessageEvent = std::function<void(TCustomImapCli& sender, const ImapMessage& message)>;
using TImapResponseEvent = std::function<void(TCustomImapCli& sender, const ImapResponse& response)>;

class TCustomImapCli : public MailClientCore {
 public:
  explicit TCustomImapCli(EventLoop& loop);
  ~TCustomImapCli() override;
  TCustomImapCli(const TCustomImapCli&) = delete;
  TCustomImapCli& operator=(const TCustomImapCli&) = delete;

  // Settings, besides the shared ones (Host, Port "imap", LocalAddr,
  // Security, TlsOptions, Tag, InactivityTimeout). The command of Security
  // is STARTTLS, after the greeting; no login goes out before the
  // connection is encrypted, and a greeting that logs in at once (PREAUTH)
  // on a connection that should have been encrypted ends the request.
  std::string UserName;
  std::string PassWord;
  // Ceilings on what one request takes from the server: a literal, the
  // bytes of all its responses, and the responses themselves. Breaking one
  // ends the request with 500 and drops the connection.
  std::uint64_t MaxLiteral = std::uint64_t(32) << 20;
  std::uint64_t MaxRequestBytes = std::uint64_t(64) << 20;
  std::size_t MaxResponses = 100000;

  // Results, besides LastResponse, Connected and ErrorMessage (the first
  // reason the last failed request gave; cleared as each request starts).
  TImapProtocolState ProtocolState() const { return protocolState_; }
  TImapState State() const { return state_; }
  const TWSocket& Socket() const { return *socket_; }
  // The server's capabilities, upper case, as it last listed them.
  const std::set<std::string>& Capabilities() const { return caps_; }
  bool HasCapability(const std::string& name) const;
  // Of the selected mailbox.
  const std::string& Mailbox() const { return mailbox_; }
  std::uint32_t Exists() const { return exists_; }
  std::uint32_t UidValidity() const { return uidValidity_; }
  std::uint32_t UidNext() const { return uidNext_; }
  std::uint64_t HighestModSeq() const { return highestModSeq_; }
  const std::vector<std::string>& PermanentFlags() const { return permanentFlags_; }
  // The mailbox's UIDVALIDITY differs from the one it had when this client
  // last selected it, or changed while it was selected: every UID known
  // from before names nothing now.
  bool UidValidityChanged() const { return uidValidityChanged_; }
  // The last UID SEARCH's hits, the last UID FETCH's messages.
  const std::vector<std::uint32_t>& SearchResults() const { return searchResults_; }
  const std::vector<ImapMessage>& Messages() const { return messages_; }
  // From the last COPY or MOVE, where the server tells (UIDPLUS): the
  // target's UIDVALIDITY and the new UIDs.
  std::uint32_t CopyUidValidity() const { return copyUidValidity_; }
  const std::vector<std::uint32_t>& CopiedUids() const { return copiedUids_; }
  // The UIDs a conditional STORE left alone, changed meanwhile by another.
  const std::vector<std::uint32_t>& Modified() const { return modified_; }
  // The response code of the last tagged response (TRYCREATE, ALREADYEXISTS, ...).
  const std::string& LastCode() const { return lastCode_; }

  // Events. OnDisplay gets "> " + each command (passwords as "********"),
  // "< " + each response (literals by their size only) and the refusals;
  // OnResponse each response in the same form, first.
  TImapDisplay OnDisplay;
  TImapDisplay OnResponse;
  TImapNotify OnStateChange;
  TImapRequestDone OnRequestDone;
  TImapSessionEvent OnSessionConnected;
  TImapSessionEvent OnSessionClosed;
  // The message count of the selected mailbox grew or was told (EXISTS), a
  // message went (its sequence number), a message of the running UID FETCH
  // came, and every untagged response.
  TImapNumberEvent OnExists;
  TImapNumberEvent OnExpunge;
  TImapMessageEvent OnFetched;
  TImapResponseEvent OnUntagged;

  // How long a LOGOUT waits at most for its answer and the close.
  static constexpr Millis kLogoutTimeout{10000};

  // Name lookup, connect, greeting, and STARTTLS when Security asks for it.
  virtual void Connect();
  // Connect, then Login.
  virtual void Open();
  virtual void StartTls();
  virtual void Capability();
  // LOGIN, or AUTHENTICATE PLAIN where the server refuses LOGIN here
  // (LOGINDISABLED).
  virtual void Login();
  virtual void Select(const std::string& mailbox);
  virtual void Examine(const std::string& mailbox);
  // A mailbox that is there already counts as made.
  virtual void Create(const std::string& mailbox);
  // UID SEARCH with these criteria, e.g. {atom("UNKEYWORD"), atom("kw"),
  // atom("SUBJECT"), string("marker")}.
  virtual void UidSearch(const std::vector<ImapArg>& criteria);
  // UID FETCH of the messages' flags and whole text, without marking them seen.
  virtual void UidFetch(const std::vector<std::uint32_t>& uids);
  // Adds (or with add false removes) flags and keywords. With
  // unchangedSince and CONDSTORE only messages unchanged since that
  // mod-sequence are touched; the rest land in Modified().
  virtual void UidStore(const std::vector<std::uint32_t>& uids, const std::vector<std::string>& flags, bool add = true,
                        std::uint64_t unchangedSince = 0);
  virtual void UidCopy(const std::vector<std::uint32_t>& uids, const std::string& mailbox);
  // MOVE where offered, else COPY, \Deleted and UID EXPUNGE of just these
  // (a plain EXPUNGE without UIDPLUS).
  virtual void UidMove(const std::vector<std::uint32_t>& uids, const std::string& mailbox);
  virtual void Expunge();
  virtual void UidExpunge(const std::vector<std::uint32_t>& uids);
  virtual void Noop();
  // Done once the server idles; what it tells meanwhile comes as events.
  virtual void Idle();
  // Ends the idle; imapDone reports once the server has.
  virtual void Done();
  virtual void Logout();
  virtual void Abort();

 protected:
  virtual void RequestDoneMessage(TImapRequest rqType, std::uint16_t error);

 private:
  using After = void (TCustomImapCli::*)();

  void setState(TImapState s);
  void display(const std::string& msg);
  [[noreturn]] void refuse(const std::string& text);
  void checkReady() const;
  void checkConnected() const;
  void checkEncrypted();
  void checkState(TImapProtocolState least, const char* what);
  // A request from an operation: refused, or started and its command sent.
  // `sasl`: the AUTHENTICATE answer, sent with the command or after the go-ahead.
  void begin(TImapRequest rq, const std::vector<ImapArg>& args, After after, const std::string* sasl = nullptr);
  // A further command of the running request.
  void chain(const std::vector<ImapArg>& args, After after);
  void sendChunk();
  void fail(std::uint16_t error, const std::string& message);
  void report(std::uint16_t error);
  void postReport(TImapRequest rq, std::uint16_t error);
  void dropConnection(std::uint16_t error, const std::string& message);

  void socketLookupDone(std::uint16_t error) override;
  void socketConnected(std::uint16_t error) override;
  void socketData() override;
  void socketClosed(std::uint16_t error) override;
  void socketTlsDone(std::uint16_t error) override;
  void inactivityTimedOut() override;
  void failStart(const std::exception& ex);

  void handle(const ImapWire& wire);
  void greeting(const ImapResponse& r);
  void untagged(const ImapResponse& r);
  void statusCode(const ImapResponse& r);
  void fetchData(const ImapResponse& r);
  void tagged(const ImapResponse& r);
  void continuation();
  void readerFault();

  // Follow-ups after a tagged OK.
  void afterGreeting();
  void afterStartTls();
  void afterLogin();
  void afterSelect();
  void afterCreate();
  void afterCopyForMove();
  void afterDeleteForMove();
  void afterLogoutReply();
  void loginCommand();
  void startLogin();
  void mailboxCommand(TImapRequest rq, const char* word, const std::string& mailbox, After after);

  TImapProtocolState protocolState_ = TImapProtocolState::imapDisconnected;
  TImapState state_ = TImapState::imapReady;
  TImapRequest currentRequest_ = TImapRequest::imapConnect;
  bool reported_ = true;
  std::uint16_t requestError_ = 0;
  bool opening_ = false;  // the running Connect belongs to an Open

  ImapResponseReader reader_;
  unsigned tagCounter_ = 0;
  std::string tag_;                  // of the command awaiting its tagged response
  std::vector<std::string> chunks_;  // still to send, each after a go-ahead
  std::size_t chunkAt_ = 0;
  bool idleCommand_ = false;         // the command awaiting its answer is IDLE
  bool authCommand_ = false;         // ... is AUTHENTICATE
  After after_ = nullptr;
  std::size_t responses_ = 0;        // of the running request
  std::uint64_t requestBytes_ = 0;

  std::set<std::string> caps_;
  bool capsKnown_ = false;

  std::string mailbox_;
  std::string selecting_;
  std::vector<std::uint32_t> pendingUids_;
  std::uint32_t exists_ = 0;
  std::uint32_t uidValidity_ = 0;
  std::uint32_t selectValidity_ = 0;  // seen during the running SELECT
  std::uint32_t uidNext_ = 0;
  std::uint64_t highestModSeq_ = 0;
  std::vector<std::string> permanentFlags_;
  bool uidValidityChanged_ = false;
  std::vector<std::pair<std::string, std::uint32_t>> knownValidity_;
  std::vector<std::uint32_t> searchResults_;
  std::vector<ImapMessage> messages_;
  std::set<std::uint32_t> fetching_;
  std::uint32_t copyUidValidity_ = 0;
  std::vector<std::uint32_t> copiedUids_;
  std::vector<std::uint32_t> modified_;
  std::string lastCode_;
  std::string byeText_;

  bool logoutReplied_ = false;
};

// The published component.
class TImapCli : public TCustomImapCli {
 public:
  using TCustomImapCli::TCustomImapCli;
};

}  // namespace pp::net
