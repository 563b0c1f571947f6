#pragma once
// What a receipt makes of a mail: its header fields, the sender as a file
// name, whether it is a move mail, and the decoded game file. Plain functions
// on bytes, shared by the receive window and the kvz tool, so both judge a
// mail the same way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/net/mail_header.h"

namespace pp::mailplay {

// The subject marker without its trailing blank: found anywhere in the
// subject, letter case as written, so "Re: KALVORINS-EMAIL-SCHACH: ..." counts.
inline constexpr std::string_view kReceiveMarker = "KALVORINS-EMAIL-SCHACH:";
// A move mail larger than this is reported and left on the server.
inline constexpr std::size_t kMaxChessMailSize = 1u << 20;
// Header bytes kept while looking at a mail; the rest of a longer header is
// not read.
inline constexpr std::size_t kMaxHeaderBytes = 64u << 10;

// The three fields a receipt reads, each from its first occurrence in the
// header; folded lines joined. nullopt: the field is not there.
struct MailHeader {
  std::optional<std::string> from, to, subject;
  // A mail has one From field; with more, which one a provider checked is
  // not known, so none names the sender.
  bool severalFrom = false;
};

// Collects header lines as a server hands them out (without line ends),
// up to the first empty line; later lines are ignored. At most
// kMaxHeaderBytes are kept.
class HeaderCollector {
 public:
  void add(std::string_view line);
  bool ended() const { return reader_.ended(); }
  MailHeader header() const;
  void clear() { *this = HeaderCollector(); }

 private:
  net::HeaderReader reader_{kMaxHeaderBytes};
};

// The header of a whole mail (CR LF or bare LF line ends).
MailHeader parseHeader(std::string_view mail);

// RFC 2047 encoded words decoded to UTF-8 (see net::decodeEncodedWords).
std::string decodeEncodedWords(std::string_view text);

// The first mailbox of a "From:" or "To:" value read as an address list
// (see net::parseAddressList): its address, and its display name with
// control and invisible characters made blanks, at most 255 characters.
// Both empty when the value is no address list. Whether a From names one
// sender is judgeHeader's business.
struct Mailbox {
  std::string address;
  std::string name;
};
Mailbox parseMailbox(std::string_view value);

// The address when it can name the files "<address>.kvz" and "<address>.txt"
// in the working folder: one "@", no directory part, no blanks, control,
// invisible or direction-changing characters, not starting with "." or "-",
// at most 200 bytes of UTF-8.
std::optional<std::string> senderFileBase(std::string_view address);

// A server's message id as part of a file name: every byte outside
// letters, digits and "-._+=@" written as "%XX", so two ids never meet in
// one name; empty when the id is empty or longer than 200 bytes.
std::string idFileNamePart(std::string_view id);

// The text after the marker's first occurrence in the subject; nullopt
// when the subject does not carry it.
std::optional<std::string> moveTextOf(std::string_view subject);

enum class MailVerdict {
  Chess,             // a move mail with its game file
  NoMarker,          // an ordinary mail
  NoHeader,          // no header at all
  UnsafeSender,      // the sender cannot name a file
  TooLarge,          // larger than kMaxChessMailSize
  NoGameAttachment,  // marked as a move, but no "*.kvz" attached
  BrokenGameFile,    // the attachment is no game file, or one with a line a load refuses
};
// English, for the command-line tool.
std::string_view verdictReason(MailVerdict v);

// A mail judged from its header alone. The sender is the From's one
// mailbox; a From with several, none, or one that is no address by RFC
// 5322 names no sender: such a move mail is UnsafeSender, and `sender` is
// the From as written, made safe to show.
struct HeaderVerdict {
  MailVerdict verdict = MailVerdict::NoHeader;
  std::string sender;     // address
  std::string name;       // display name, UTF-8
  std::string recipient;  // address of "To:", empty without one
  std::string moveText;   // after the marker, as written
  std::string fileBase;   // the sender, when it can name a file
};
HeaderVerdict judgeHeader(const MailHeader& h);

// A whole mail: the header's verdict, then the attachment.
struct DecodedMail {
  HeaderVerdict head;
  std::string text;       // the decoded text of all parts, as the ".txt" keeps it
  std::string gameFile;   // the attachment's game file, as the ".kvz" keeps it
  int gameAttachments = 0;  // "*.kvz" parts found; the first one is used
};
// checkMoves: the receiving board judges moves, so a game with a move the
// rules refuse is no game file for it.
DecodedMail decodeMail(std::string_view mail, bool checkMoves = true);

// Whether bytes read as a game file: at most the game files' size limit,
// and every line a move line, a clock line or the rotation line.
bool looksLikeGameFile(std::string_view bytes);

}  // namespace pp::mailplay
