#pragma once
// Reading a mail's header: the lines up to the first empty one with their
// folds joined, encoded words (RFC 2047), address lists (RFC 5322) and the
// parameters of Content-Type and Content-Disposition (RFC 2045, 2183,
// 2231). Plain functions on bytes; text they hand out is UTF-8 (bytes that
// are no UTF-8 read as Windows-1252).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp::net {

// Header lines as a server hands them out (without line ends), up to the
// first empty line; later lines are ignored. A line that starts with a blank
// or TAB goes on the one before it, the line break dropped (RFC 5322
// unfolding). At most maxBytes are kept; the rest of a longer header is not.
class HeaderReader {
 public:
  explicit HeaderReader(std::size_t maxBytes) : maxBytes_(maxBytes) {}
  void add(std::string_view line);
  bool ended() const { return ended_; }
  const std::vector<std::string>& lines() const { return lines_; }
  // The value of the first field of that name (letter case ignored), the
  // blanks after its colon dropped; nullopt when the header has none.
  std::optional<std::string> first(std::string_view name) const;
  // How many fields of that name the header has.
  std::size_t count(std::string_view name) const;

 private:
  std::size_t maxBytes_;
  std::vector<std::string> lines_;
  std::size_t bytes_ = 0;
  bool ended_ = false;
};

// The header of a whole mail (CR LF or bare LF line ends).
HeaderReader readHeader(std::string_view mail, std::size_t maxBytes);

// A name as bytes in a character set, as UTF-8: UTF-8, US-ASCII and the
// Latin-1 family (read as Windows-1252) are known; nullopt for the others.
std::optional<std::string> charsetToUtf8(std::string_view charset, std::string_view bytes);

// RFC 2047 encoded words ("=?UTF-8?Q?J=C3=BCrgen?=") decoded to UTF-8;
// blanks between two encoded words dropped; words in an unknown character
// set kept as written.
std::string decodeEncodedWords(std::string_view text);

// One mailbox of an address list: the addr-spec without comments and
// folding ("local@domain"; a quoted local part keeps its quotes unless it
// needs none) and the display name, decoded, as written otherwise (control
// characters included: making it safe to show is the caller's business).
// Without a display name, the first comment of the mailbox names it, as in
// the older form "alice@example.org (Alice)".
struct Mailbox {
  std::string address;
  std::string name;
};

// An address list by RFC 5322: mailboxes ("name <addr>" or a bare addr-spec)
// and groups ("Team: a@x, b@y;", whose members are listed; an empty group
// lists none), separated by commas. Quoted strings, comments and encoded
// words are read as such, so a "<" inside them is no address. Obsolete forms
// met in practice are read too: empty list entries, a source route inside
// "<>", blanks and comments around the dots, dots a local part doubles or
// ends with, "." and "@" in an unquoted display name. nullopt: the text is
// no address list.
std::optional<std::vector<Mailbox>> parseAddressList(std::string_view value);

// A parameter of a Content-Type or Content-Disposition value.
struct MimeParameter {
  std::string name;   // lower case, without RFC 2231 section marks
  std::string value;  // see `text`
  bool quoted = false;  // written as a quoted string
  // The value is text already (UTF-8): it came in RFC 2231 form, sections
  // joined and its character set decoded. Otherwise it is the bytes as
  // written (a quoted string unescaped).
  bool text = false;
};

// The parameters that follow a header value ("; name=value; ..."), from a
// ";" or after it. A token value ends at ";" (blanks and a comment at its
// end dropped); a quoted one at its closing quote, and what follows up to
// the next ";" is ignored. RFC 2231 sections ("filename*0*=utf-8''a%20b;
// filename*1=c") are joined into one parameter, which takes the place of a
// plain parameter of the same name; a parameter given twice counts once.
std::vector<MimeParameter> parseMimeParameters(std::string_view text);

// A parameter's value as text: RFC 2231 text as it is, and encoded words
// in a plain value decoded (mail programs put file names that way too).
std::string parameterText(const MimeParameter& p);

}  // namespace pp::net
