#include "pp/mailplay/mail_offers.h"

#include <array>
#include <charconv>
#include <random>

#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

struct KindName {
  OfferKind kind;
  std::string_view name;
};
constexpr std::array<KindName, 6> kKinds{{
    {OfferKind::Resign, "resign"},
    {OfferKind::DrawOffer, "draw-offer"},
    {OfferKind::DrawAccept, "draw-accept"},
    {OfferKind::TakeBackAsk, "takeback-ask"},
    {OfferKind::TakeBackGrant, "takeback-grant"},
    {OfferKind::DrawClaim, "draw-claim"},
}};

bool takesBack(OfferKind k) { return k == OfferKind::TakeBackAsk || k == OfferKind::TakeBackGrant; }

std::optional<int> wholeNumber(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s[0] == '-' || s[0] == '+') return std::nullopt;
  return v;
}

std::string hex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  while (out.size() < digits) {
    unsigned v = rd();
    for (int i = 0; i < 8 && out.size() < digits; ++i, v >>= 4) out += kHex[v & 15];
  }
  return out;
}

bool idChar(char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7f && c != '<' && c != '>'; }

}  // namespace

std::string offerHeaderValue(const MailOffer& o) {
  std::string out;
  for (const auto& k : kKinds)
    if (k.kind == o.kind) out = k.name;
  out += "; at=" + std::to_string(o.halfMoves);
  if (takesBack(o.kind)) out += "; to=" + std::to_string(o.backTo);
  if (o.kind == OfferKind::DrawClaim) out += o.rule == DrawRule::Threefold ? "; rule=threefold" : "; rule=fifty";
  return out;
}

std::optional<MailOffer> readOfferHeader(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t semi = value.find(';', start);
    parts.push_back(trimmed(value.substr(start, semi == std::string_view::npos ? semi : semi - start)));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
    if (parts.size() > 4) return std::nullopt;
  }
  MailOffer o;
  const std::string kind = asciiLower(parts[0]);
  bool known = false;
  for (const auto& k : kKinds)
    if (k.name == kind) {
      o.kind = k.kind;
      known = true;
    }
  if (!known) return std::nullopt;
  bool haveAt = false, haveTo = false, haveRule = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    const std::size_t eq = p.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = asciiLower(trimmed(p.substr(0, eq)));
    const std::string val = asciiLower(trimmed(p.substr(eq + 1)));
    if (key == "at" && !haveAt) {
      const auto n = wholeNumber(val);
      if (!n || *n > kMaxHalfMoves) return std::nullopt;
      o.halfMoves = *n;
      haveAt = true;
    } else if (key == "to" && !haveTo && takesBack(o.kind)) {
      const auto n = wholeNumber(val);
      if (!n) return std::nullopt;
      o.backTo = *n;
      haveTo = true;
    } else if (key == "rule" && !haveRule && o.kind == OfferKind::DrawClaim) {
      if (val == "threefold") o.rule = DrawRule::Threefold;
      else if (val == "fifty") o.rule = DrawRule::FiftyMoves;
      else return std::nullopt;
      haveRule = true;
    } else {
      return std::nullopt;
    }
  }
  if (!haveAt) return std::nullopt;
  if (takesBack(o.kind) && (!haveTo || o.backTo >= o.halfMoves)) return std::nullopt;
  if (o.kind == OfferKind::DrawClaim && !haveRule) return std::nullopt;
  return o;
}

std::string offerLine(const MailOffer& o) {
  const int back = o.halfMoves - o.backTo;
  switch (o.kind) {
    case OfferKind::Resign: return "Ich gebe die Partie auf.";
    case OfferKind::DrawOffer: return "Ich biete Remis an.";
    case OfferKind::DrawAccept: return "Ich nehme Ihr Remisangebot an.";
    case OfferKind::TakeBackAsk:
      return back == 1 ? "Ich bitte um Zur\xC3\xBC" "cknahme des letzten Halbzuges."
                       : "Ich bitte um Zur\xC3\xBC" "cknahme der letzten " + std::to_string(back) + " Halbz\xC3\xBCge.";
    case OfferKind::TakeBackGrant:
      return back == 1 ? "Ich gew\xC3\xA4hre die Zur\xC3\xBC" "cknahme des letzten Halbzuges."
                       : "Ich gew\xC3\xA4hre die Zur\xC3\xBC" "cknahme der letzten " + std::to_string(back) +
                             " Halbz\xC3\xBCge.";
    case OfferKind::DrawClaim:
      return o.rule == DrawRule::Threefold ? "Ich beanspruche Remis durch dreifache Stellungswiederholung."
                                           : "Ich beanspruche Remis nach der 50-Z\xC3\xBCge-Regel.";
  }
  return {};
}

std::string offerCaption(OfferKind k) {
  switch (k) {
    case OfferKind::Resign: return "Aufgeben";
    case OfferKind::DrawOffer: return "Remis anbieten";
    case OfferKind::DrawAccept: return "Remis annehmen";
    case OfferKind::TakeBackAsk: return "Zur\xC3\xBC" "cknahme erbitten";
    case OfferKind::TakeBackGrant: return "Zur\xC3\xBC" "cknahme gew\xC3\xA4hren";
    case OfferKind::DrawClaim: return "Remis beanspruchen";
  }
  return {};
}

bool answers(const MailOffer& answer, const MailOffer& offer) {
  if (answer.kind == OfferKind::DrawAccept) return offer.kind == OfferKind::DrawOffer && answer.halfMoves == offer.halfMoves;
  if (answer.kind == OfferKind::TakeBackGrant)
    return offer.kind == OfferKind::TakeBackAsk && answer.halfMoves == offer.halfMoves && answer.backTo == offer.backTo;
  return false;
}

std::string newGameId() { return hex(32); }

bool isGameId(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::string> readGameHeader(std::string_view value) {
  std::string v = asciiLower(trimmed(value));
  if (!isGameId(v)) return std::nullopt;
  return v;
}

std::string newMessageId(const std::string& gameId, int halfMoves, std::string_view senderAddress) {
  std::string domain;
  if (const auto at = senderAddress.find('@'); at != std::string_view::npos) {
    for (char c : senderAddress.substr(at + 1)) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (!ok) {
        domain.clear();
        break;
      }
      domain += c;
    }
    if (!domain.empty() && (domain.size() > 200 || domain.front() == '.' || domain.back() == '.')) domain.clear();
  }
  if (domain.empty()) domain = "partiepost.invalid";
  return "<pp." + gameId + "." + std::to_string(halfMoves) + "." + hex(12) + "@" + domain + ">";
}

std::vector<std::string> readMessageIds(std::string_view value) {
  std::vector<std::string> ids;
  std::size_t i = 0;
  while ((i = value.find('<', i)) != std::string_view::npos) {
    std::size_t j = i + 1;
    while (j < value.size() && idChar(value[j])) ++j;
    if (j < value.size() && value[j] == '>' && j > i + 1) {
      ids.emplace_back(value.substr(i, j - i + 1));
      i = j + 1;
    } else {
      i = j;
    }
  }
  return ids;
}

std::vector<HeaderField> threadHeaders(const std::string& gameId, const std::string& messageId,
                                       const std::vector<std::string>& earlier) {
  std::vector<HeaderField> out{{kGameHeader, gameId}, {"Message-ID", messageId}};
  if (earlier.empty()) return out;
  out.push_back({"In-Reply-To", earlier.back()});
  std::string refs;
  auto add = [&](const std::string& id) {
    if (!refs.empty()) refs += ' ';
    refs += id;
  };
  if (earlier.size() <= kMaxReferences) {
    for (const auto& id : earlier) add(id);
  } else {
    add(earlier.front());
    for (std::size_t k = earlier.size() - (kMaxReferences - 1); k < earlier.size(); ++k) add(earlier[k]);
  }
  out.push_back({"References", refs});
  return out;
}

HeaderField offerHeader(const MailOffer& o) { return {kOfferHeader, offerHeaderValue(o)}; }

std::vector<std::string> foldedHeaderLines(const HeaderField& f) {
  std::string value = f.value;
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::vector<std::string> lines{f.name + ":"};
  bool wordOnLine = false;
  std::size_t pos = 0;
  while (pos < value.size()) {
    while (pos < value.size() && value[pos] == ' ') ++pos;
    if (pos >= value.size()) break;
    std::size_t end = value.find(' ', pos);
    if (end == std::string::npos) end = value.size();
    const std::size_t word = end - pos;
    // A word that does not fit begins the next line; the first one stays
    // beside the name.
    if (wordOnLine && lines.back().size() + 1 + word > kFoldAt) lines.emplace_back();
    lines.back() += ' ';
    lines.back().append(value, pos, word);
    wordOnLine = true;
    pos = end;
  }
  return lines;
}

}  // namespace pp::mailplay
