#pragma once
// The IMAP wire, both ways: the reader that cuts what a server sends into
// whole responses (a line, and each literal it announces with the lines
// that follow), the parser that makes one response a tree of values, and
// the writers of what the client sends (strings as quoted text or literals,
// sequence sets, mailbox names). Everything a server sends is bounded here:
// a line, a literal and a whole response each have a ceiling, and nested
// lists a depth.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pp::net {

// Raised when a command cannot be written (a NUL in a string, a keyword
// with a blank) and when an operation is refused before anything is sent.
class ImapException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One response as it came: text[0], literal[0], text[1], ... ; every text
// but the last ends with the "{n}" that announced the literal after it.
struct ImapWire {
  std::vector<std::string> text{std::string()};
  std::vector<std::string> literals;
  std::size_t bytes() const;
};

class ImapResponseReader {
 public:
  struct Limits {
    std::size_t line = std::size_t(1) << 20;       // one line, without its literals
    std::uint64_t literal = std::uint64_t(32) << 20;  // one literal
    std::uint64_t response = std::uint64_t(64) << 20;  // a response with all its literals
  };
  enum class Fault { None, LineTooLong, LiteralTooLarge, ResponseTooLarge };

  ImapResponseReader() = default;
  explicit ImapResponseReader(Limits limits) : limits_(limits) {}

  // Takes received bytes; call next() until it yields nothing before the
  // next feed, so that no more than one read waits here.
  void feed(std::string_view bytes);
  std::optional<ImapWire> next();
  // Once a bound is broken nothing more comes out until reset().
  Fault fault() const { return fault_; }
  // What the fault concerned: the literal's announced size, or the bound.
  std::uint64_t faultSize() const { return faultSize_; }
  const Limits& limits() const { return limits_; }
  void setLimits(Limits limits) { limits_ = limits; }
  // Inside a literal: its bytes are still coming.
  bool inLiteral() const { return literalLeft_ > 0; }
  bool idle() const { return buf_.size() == pos_ && !midResponse_; }
  void reset();

 private:
  void failWith(Fault f, std::uint64_t size);

  Limits limits_;
  std::string buf_;
  std::size_t pos_ = 0;     // where the unread bytes begin
  std::size_t scan_ = 0;    // how far the line end was looked for
  ImapWire cur_;
  bool midResponse_ = false;
  std::uint64_t literalLeft_ = 0;
  Fault fault_ = Fault::None;
  std::uint64_t faultSize_ = 0;
};

// A value of a response: an atom (numbers and flags are atoms), a string
// (quoted or literal), NIL, or a parenthesised list.
struct ImapValue {
  enum class Type { Atom, String, Nil, List };
  Type type = Type::Atom;
  std::string text;
  std::vector<ImapValue> items;

  // An atom that reads as this name, in any case.
  bool is(std::string_view name) const;
  // An atom of decimal digits that fits.
  std::optional<std::uint32_t> number() const;
  std::optional<std::uint64_t> number64() const;
};

struct ImapResponse {
  enum class Kind { Untagged, Tagged, Continuation };
  Kind kind = Kind::Untagged;
  std::string tag;                      // Tagged
  std::optional<std::uint32_t> number;  // "* 3 EXISTS"
  std::string name;                     // upper case: OK, NO, BAD, BYE, PREAUTH, EXISTS, FETCH, ...
  // The status responses (OK, NO, BAD, BYE, PREAUTH) and a continuation:
  // the response code in brackets, upper case, its arguments, and the text.
  std::string code;
  std::vector<ImapValue> codeArgs;
  std::string text;
  // A data response: the values after the name.
  std::vector<ImapValue> data;

  bool isStatus() const;
};

// Parses one response; nullopt, with the reason in `why`, when it does not
// follow the grammar.
std::optional<ImapResponse> ImapParseResponse(const ImapWire& wire, std::string* why = nullptr);
// The response for a log: each literal as "{n}" and its size, never its bytes,
// control characters shown as "?", at most `max` bytes.
std::string ImapShown(const ImapWire& wire, std::size_t max = 300);

// An argument of a command.
struct ImapArg {
  enum class Kind { Atom, String, Secret };
  Kind kind = Kind::Atom;
  std::string text;
  static ImapArg atom(std::string text) { return {Kind::Atom, std::move(text)}; }
  static ImapArg string(std::string text) { return {Kind::String, std::move(text)}; }
  // A string that the log shows as "********".
  static ImapArg secret(std::string text) { return {Kind::Secret, std::move(text)}; }
};

// A command ready to send: `chunks` go out one after the other, each but
// the first after the server's "+" go-ahead for the literal the one before
// announced (a single chunk with LITERAL+). `shown` is the line for the log.
struct ImapCommand {
  std::vector<std::string> chunks;
  std::string shown;
};
// Strings go quoted where they can, else as literals. Throws ImapException
// for an atom that is no atom or a string holding a NUL.
ImapCommand ImapComposeCommand(std::string_view tag, const std::vector<ImapArg>& args, bool literalPlus);
// "1:3,7" from any UIDs (sorted, doubles dropped); throws for none or a 0.
std::string ImapSequenceSet(std::vector<std::uint32_t> uids);
// A mailbox name as the wire spells it: ASCII as it is (a "&" as "&-"),
// anything else in the modified UTF-7 of mailbox names. Throws for text that
// is no UTF-8 or holds a control character.
std::string ImapMailboxName(std::string_view utf8);
// A flag or keyword that may go into a STORE: a keyword of atom characters,
// or a system flag ("\Seen", "\Deleted", ...).
bool ImapIsFlag(std::string_view flag);

}  // namespace pp::net
