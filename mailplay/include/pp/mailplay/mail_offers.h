#pragma once
// Resignation, draw and take-back by mail, and the headers that keep a
// game's mails together. A move mail carries at most one offer: in a header
// of the program's own and as one German line of the mail text, for an
// opponent whose program reads only the game file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp::mailplay {

enum class OfferKind {
  Resign,         // "Aufgeben"
  DrawOffer,      // "Remis anbieten"
  DrawAccept,     // "Remis annehmen"
  TakeBackAsk,    // "Zurücknahme erbitten"
  TakeBackGrant,  // "Zurücknahme gewähren"
  DrawClaim,      // a draw by threefold repetition or the fifty-move rule
};

enum class DrawRule { None, Threefold, FiftyMoves };

struct MailOffer {
  OfferKind kind = OfferKind::DrawOffer;
  // The half-moves of the game the mail carries: an answer names the offer
  // it answers by it, so a late answer to an old offer is told apart.
  int halfMoves = 0;
  // TakeBackAsk and TakeBackGrant: the half-moves the game has after the
  // take-back (fewer than halfMoves).
  int backTo = 0;
  DrawRule rule = DrawRule::None;  // DrawClaim only
  friend bool operator==(const MailOffer&, const MailOffer&) = default;
};

inline constexpr char kOfferHeader[] = "X-Partiepost-Offer";
inline constexpr int kMaxHalfMoves = 100000;

// "draw-offer; at=24", "takeback-ask; at=24; to=23", "draw-claim; at=40; rule=threefold".
std::string offerHeaderValue(const MailOffer& o);
// The header's value read back; nullopt for anything else (an unknown kind,
// a missing or broken number, a take-back that goes nowhere back), so a
// mail with a broken offer is a plain move mail.
std::optional<MailOffer> readOfferHeader(std::string_view value);

// The one German line of the mail text (UTF-8), e.g. "Ich biete Remis an.".
std::string offerLine(const MailOffer& o);
// The button caption of an offer ("Aufgeben", "Remis anbieten", ...).
std::string offerCaption(OfferKind k);

// Whether an offer answers another: a draw accepted at the offer's
// half-moves, a take-back granted as asked.
bool answers(const MailOffer& answer, const MailOffer& offer);

// A game's identity: 32 lower-case hex digits, random, made when its first
// move mail is sent.
inline constexpr char kGameHeader[] = "X-Partiepost-Game";
std::string newGameId();
bool isGameId(std::string_view id);
// The id of a header value (blanks around it allowed); nullopt for no id.
std::optional<std::string> readGameHeader(std::string_view value);

// A new Message-ID for a mail of a game: "<pp.GAMEID.HALFMOVES.RANDOM@DOMAIN>",
// the domain taken from the sender's address (letters, digits, '-' and '.'
// only; "partiepost.invalid" when it has none). Each call is a new id, so a
// mail sent again is a mail of its own.
std::string newMessageId(const std::string& gameId, int halfMoves, std::string_view senderAddress);

// The "<...>" ids in a Message-ID, In-Reply-To or References value, in
// order; text outside angle brackets and ids with blanks or controls in
// them are left out.
std::vector<std::string> readMessageIds(std::string_view value);

struct HeaderField {
  std::string name, value;
  friend bool operator==(const HeaderField&, const HeaderField&) = default;
};

// The headers that put a mail into its game's thread: the game id, its own
// Message-ID, and In-Reply-To and References from the ids of the game's
// earlier mails (oldest first). References keeps the first id and the
// latest ones, so a long game's header stays short.
inline constexpr std::size_t kMaxReferences = 12;
std::vector<HeaderField> threadHeaders(const std::string& gameId, const std::string& messageId,
                                       const std::vector<std::string>& earlier);
// The offer's header as a field, for the same list.
HeaderField offerHeader(const MailOffer& o);

// "Name: value" as it goes into a mail's header, line by line: folded at
// blanks so no line is longer than kFoldAt characters where the value
// allows it, each line after the first beginning with a blank. Controls in
// the value become blanks, so a field cannot add another.
inline constexpr std::size_t kFoldAt = 78;
std::vector<std::string> foldedHeaderLines(const HeaderField& f);

}  // namespace pp::mailplay
