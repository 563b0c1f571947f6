#include "pp/game/game_state.h"

#include <algorithm>
#include <cstring>

namespace pp::game {

std::string squareText(int x, int y) {
  std::string t;
  t += (x >= 1 && x <= 8) ? Spaltenbuchstaben[static_cast<std::size_t>(x)] : '?';
  t += (y >= 1 && y <= 8) ? static_cast<char>('0' + y) : '?';
  return t;
}

char letter(Art a) {
  switch (a) {
    case Art::Bauer: return 'B';
    case Art::Laeufer: return 'L';
    case Art::Springer: return 'S';
    case Art::Turm: return 'T';
    case Art::Dame: return 'D';
    case Art::Koenig: return 'K';
  }
  return '?';
}

std::optional<Art> promotionArt(char letter) {
  switch (letter) {
    case 'D': return Art::Dame;
    case 'T': return Art::Turm;
    case 'S': return Art::Springer;
    case 'L': return Art::Laeufer;
  }
  return std::nullopt;
}

std::string verdictText(Urteil u, bool enPassant) {
  switch (u) {
    case Urteil::Keins: return {};
    case Urteil::Fehler: return "Fehler";
    case Urteil::Korrekt: return enPassant ? "EN PASSANT korrekt" : "korrekt";
    case Urteil::Schach: return "Schach";
    case Urteil::KoenigBedroht: return "König bedroht";
  }
  return {};
}

Color verdictColor(Urteil u) {
  return u == Urteil::Korrekt || u == Urteil::Schach ? pp::colors::kGreen : pp::colors::kRed;
}

void Figur::setLabel(std::string_view s) {
  std::size_t n = std::min(s.size(), kLabelMax);
  // Do not split a UTF-8 sequence: back off over continuation bytes.
  if (n < s.size())
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  if (n > 0) std::memcpy(label_, s.data(), n);
  labelLen_ = static_cast<std::uint8_t>(n);
}

std::size_t Reihe::add(double x, double y, std::string_view label) {
  Figur f;
  f.X = x;
  f.Y = y;
  f.setLabel(label);
  std::size_t pos = 0;
  for (std::size_t i = size_; i > 0; --i) {
    if (data()[i - 1].X <= x) {
      pos = i;
      break;
    }
  }
  if (heap_.empty() && size_ == kInline) heap_.assign(inlineData(), inlineData() + size_);
  if (!heap_.empty()) {
    heap_.insert(heap_.begin() + static_cast<std::ptrdiff_t>(pos), f);
  } else {
    std::memmove(raw_ + (pos + 1) * sizeof(Figur), raw_ + pos * sizeof(Figur), (size_ - pos) * sizeof(Figur));
    std::memcpy(raw_ + pos * sizeof(Figur), &f, sizeof(Figur));
  }
  ++size_;
  return pos;
}

void Reihe::clear() {
  heap_.clear();
  heap_.shrink_to_fit();
  size_ = 0;
}

Reihe& Stellung::liste(Art a, bool weiss) {
  return const_cast<Reihe&>(static_cast<const Stellung*>(this)->liste(a, weiss));
}

const Reihe& Stellung::liste(Art a, bool weiss) const {
  switch (a) {
    case Art::Bauer: return weiss ? Reihe_Bauern_weiss : Reihe_Bauern_schwarz;
    case Art::Laeufer: return weiss ? Reihe_Laeufer_weiss : Reihe_Laeufer_schwarz;
    case Art::Springer: return weiss ? Reihe_Springer_weiss : Reihe_Springer_schwarz;
    case Art::Turm: return weiss ? Reihe_Turm_weiss : Reihe_Turm_schwarz;
    case Art::Dame: return weiss ? Reihe_Dame_weiss : Reihe_Dame_schwarz;
    case Art::Koenig: break;
  }
  return weiss ? Reihe_Koenig_weiss : Reihe_Koenig_schwarz;
}

}  // namespace pp::game
