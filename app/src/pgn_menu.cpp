#include "pp/app/pgn_menu.h"

namespace pp::app {

std::string partiestandText(const game::Partiestand& p) {
  switch (p.ende) {
    case game::Ende::Schachmatt: return p.weissGewinnt ? "Schachmatt – Weiß gewinnt" : "Schachmatt – Schwarz gewinnt";
    case game::Ende::Patt: return "Patt – remis";
    case game::Ende::UngenuegendesMaterial: return "Remis: ungenügendes Material";
    case game::Ende::FuenfundsiebzigZuege: return "Remis: 75-Züge-Regel";
    case game::Ende::FuenffacheWiederholung: return "Remis: fünffache Wiederholung";
    case game::Ende::Laeuft: break;
  }
  if (p.dreifacheWiederholung && p.fuenfzigZuege) return "Remis möglich: Wiederholung, 50-Züge-Regel";
  if (p.dreifacheWiederholung) return "Remis möglich: dreifache Wiederholung";
  if (p.fuenfzigZuege) return "Remis möglich: 50-Züge-Regel";
  return {};
}

std::string pgnImportText(const files::PgnImport& p) {
  using files::PgnFehler;
  const std::string zug = "Zug " + std::to_string(p.zugnummer) + (p.weiss ? ". " : "... ") + p.zug;
  switch (p.fehler) {
    case PgnFehler::Keiner: return {};
    case PgnFehler::ZuGross: return "Die Datei ist zu groß für eine PGN-Datei.";
    case PgnFehler::KeinePartie: return "Die Datei enthält keine Partie.";
    case PgnFehler::FenStellung:
      return "Die Partie beginnt nicht in der Grundstellung (FEN); eine Spieldatei kann sie nicht aufnehmen.";
    case PgnFehler::Syntax: return "Die PGN-Datei ist in Zeile " + std::to_string(p.zeile) + " fehlerhaft.";
    case PgnFehler::Unlesbar: return zug + " ist kein Zug in algebraischer Notation.";
    case PgnFehler::Illegal: return zug + " ist nach den Regeln nicht möglich.";
    case PgnFehler::Mehrdeutig: return zug + " ist mehrdeutig.";
    case PgnFehler::ZuLang: return "Die Partie ist länger, als eine Spieldatei aufnimmt.";
  }
  return "Die Partie wurde nicht geladen.";
}

}  // namespace pp::app
