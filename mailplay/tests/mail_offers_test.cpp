#include "pp/mailplay/mail_offers.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace pp::mailplay;

TEST(MailOffers, EachOfferHasItsHeaderLineAndCaption) {
  const struct {
    MailOffer offer;
    const char* header;
    const char* line;
    const char* caption;
  } cases[] = {
      {{OfferKind::Resign, 31}, "resign; at=31", "Ich gebe die Partie auf.", "Aufgeben"},
      {{OfferKind::DrawOffer, 24}, "draw-offer; at=24", "Ich biete Remis an.", "Remis anbieten"},
      {{OfferKind::DrawAccept, 24}, "draw-accept; at=24", "Ich nehme Ihr Remisangebot an.", "Remis annehmen"},
      {{OfferKind::TakeBackAsk, 24, 23}, "takeback-ask; at=24; to=23",
       "Ich bitte um Zur\xC3\xBC" "cknahme des letzten Halbzuges.", "Zur\xC3\xBC" "cknahme erbitten"},
      {{OfferKind::TakeBackGrant, 25, 23}, "takeback-grant; at=25; to=23",
       "Ich gew\xC3\xA4hre die Zur\xC3\xBC" "cknahme der letzten 2 Halbz\xC3\xBCge.",
       "Zur\xC3\xBC" "cknahme gew\xC3\xA4hren"},
      {{OfferKind::DrawClaim, 40, 0, DrawRule::Threefold}, "draw-claim; at=40; rule=threefold",
       "Ich beanspruche Remis durch dreifache Stellungswiederholung.", "Remis beanspruchen"},
      {{OfferKind::DrawClaim, 101, 0, DrawRule::FiftyMoves}, "draw-claim; at=101; rule=fifty",
       "Ich beanspruche Remis nach der 50-Z\xC3\xBCge-Regel.", "Remis beanspruchen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offerHeaderValue(c.offer), c.header);
    EXPECT_EQ(readOfferHeader(c.header), c.offer) << c.header;
    EXPECT_EQ(offerLine(c.offer), c.line) << c.header;
    EXPECT_EQ(offerCaption(c.offer.kind), c.caption);
    EXPECT_EQ(offerHeader(c.offer), (HeaderField{"X-Partiepost-Offer", c.header}));
  }
}

TEST(MailOffers, TheReaderIsLenientInSpellingAndStrictInMeaning) {
  EXPECT_EQ(readOfferHeader("  Draw-Offer ;AT = 24 "), (MailOffer{OfferKind::DrawOffer, 24}));
  EXPECT_EQ(readOfferHeader("draw-claim; rule=FIFTY; at=101"), (MailOffer{OfferKind::DrawClaim, 101, 0, DrawRule::FiftyMoves}));
  for (const char* bad : {"", "draw", "draw-offer", "draw-offer; at=", "draw-offer; at=-1", "draw-offer; at=+3",
                          "draw-offer; at=24x", "draw-offer; at=24; at=25", "draw-offer; at=24; to=23",
                          "draw-offer; at=9999999", "takeback-ask; at=24", "takeback-ask; at=24; to=24",
                          "takeback-grant; at=24; to=30", "draw-claim; at=40", "draw-claim; at=40; rule=boredom",
                          "resign; at=31; rule=fifty", "resign; at=31; x", "resign; at=1; a=1; b=2; c=3; d=4",
                          "resign at=31"})
    EXPECT_EQ(readOfferHeader(bad), std::nullopt) << bad;
}

TEST(MailOffers, AnAnswerNamesTheOfferItAnswers) {
  const MailOffer draw{OfferKind::DrawOffer, 24};
  const MailOffer ask{OfferKind::TakeBackAsk, 24, 23};
  EXPECT_TRUE(answers({OfferKind::DrawAccept, 24}, draw));
  EXPECT_FALSE(answers({OfferKind::DrawAccept, 22}, draw));  // an older offer, since withdrawn by a move
  EXPECT_FALSE(answers({OfferKind::DrawAccept, 24}, ask));
  EXPECT_TRUE(answers({OfferKind::TakeBackGrant, 24, 23}, ask));
  EXPECT_FALSE(answers({OfferKind::TakeBackGrant, 24, 22}, ask));  // more taken back than asked
  EXPECT_FALSE(answers({OfferKind::Resign, 24}, draw));
}

TEST(MailThreading, GameIdsAndMessageIds) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    const std::string id = newGameId();
    EXPECT_TRUE(isGameId(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50u);
  const std::string id = newGameId();
  EXPECT_EQ(readGameHeader("  " + id + " "), id);
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(readGameHeader(upper), id);
  for (const std::string& bad : {std::string(), id.substr(1), id + "0", "g" + id.substr(1), id.substr(0, 16) + " " + id.substr(17)})
    EXPECT_EQ(readGameHeader(bad), std::nullopt) << bad;

  const struct {
    const char* sender;
    const char* domain;
  } senders[] = {
      {"anna@schach.example", "@schach.example>"},
      {"anna(Anna)@x", "@x>"},
      {"anna@evil>\r\nBcc: x@y", "@partiepost.invalid>"},
      {"anna", "@partiepost.invalid>"},
      {"anna@", "@partiepost.invalid>"},
      {"anna@.example", "@partiepost.invalid>"},
  };
  for (const auto& s : senders) {
    const std::string m = newMessageId(id, 7, s.sender);
    EXPECT_TRUE(m.starts_with("<pp." + id + ".7.")) << m;
    EXPECT_TRUE(m.ends_with(s.domain)) << s.sender << " -> " << m;
    EXPECT_EQ(readMessageIds(m), std::vector<std::string>{m});
  }
  EXPECT_NE(newMessageId(id, 7, "a@b"), newMessageId(id, 7, "a@b"));
}

TEST(MailThreading, ReadingIdsFromHeaders) {
  const struct {
    const char* value;
    std::vector<std::string> ids;
  } cases[] = {
      {"<a@b>", {"<a@b>"}},
      {" <a@b>\r\n <c@d> (comment) <e@f>", {"<a@b>", "<c@d>", "<e@f>"}},
      {"<a b@c> <ok@x>", {"<ok@x>"}},
      {"<> <<x@y>>", {"<x@y>"}},
      {"<unclosed@x", {}},
      {"no ids at all", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(readMessageIds(c.value), c.ids) << c.value;
}

TEST(MailThreading, ThreadHeadersFollowTheGamesMails) {
  const std::string game(32, 'a');
  EXPECT_EQ(threadHeaders(game, "<m1@x>", {}),
            (std::vector<HeaderField>{{"X-Partiepost-Game", game}, {"Message-ID", "<m1@x>"}}));
  EXPECT_EQ(threadHeaders(game, "<m3@x>", {"<m1@x>", "<m2@x>"}),
            (std::vector<HeaderField>{{"X-Partiepost-Game", game},
                                      {"Message-ID", "<m3@x>"},
                                      {"In-Reply-To", "<m2@x>"},
                                      {"References", "<m1@x> <m2@x>"}}));
  // A long game keeps its first mail and the latest ones.
  std::vector<std::string> earlier;
  for (int i = 1; i <= 40; ++i) earlier.push_back("<m" + std::to_string(i) + "@x>");
  const auto h = threadHeaders(game, "<m41@x>", earlier);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[2].value, "<m40@x>");
  const auto refs = readMessageIds(h[3].value);
  ASSERT_EQ(refs.size(), kMaxReferences);
  EXPECT_EQ(refs.front(), "<m1@x>");
  EXPECT_EQ(refs[1], "<m30@x>");
  EXPECT_EQ(refs.back(), "<m40@x>");
}

}  // namespace

namespace {

TEST(MailThreading, LongHeaderFieldsAreFoldedAtBlanks) {
  const std::string id60 = "<" + std::string(58, 'x') + ">";
  const std::string id90 = "<" + std::string(88, 'y') + ">";
  struct Case {
    const char* what;
    HeaderField field;
    std::vector<std::string> lines;
  } cases[] = {
      {"short stays on one line", {"In-Reply-To", "<a@b>"}, {"In-Reply-To: <a@b>"}},
      {"two ids that do not fit together", {"References", id60 + " " + id60}, {"References: " + id60, " " + id60}},
      {"an id longer than a line stays whole", {"References", id90 + " <a@b>"}, {"References: " + id90, " <a@b>"}},
      {"blanks run together", {"References", "  <a@b>   <c@d>  "}, {"References: <a@b> <c@d>"}},
      {"a line break in a value cannot add a field", {"X-Partiepost-Game", "abc\r\nBcc: x@y"},
       {"X-Partiepost-Game: abc Bcc: x@y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = foldedHeaderLines(c.field);
    EXPECT_EQ(lines, c.lines);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].front(), ' ') << "a continuation";
  }
  // A long game's References stay within the line length, every id whole.
  std::vector<std::string> earlier;
  for (int k = 0; k < 40; ++k)
    earlier.push_back(newMessageId(std::string(32, 'a'), k, "alice@chess.test"));
  const auto fields = threadHeaders(std::string(32, 'a'), earlier.back(), earlier);
  std::string joined;
  for (const HeaderField& f : fields) {
    if (f.name != "References") continue;
    for (const std::string& l : foldedHeaderLines(f)) {
      EXPECT_LE(l.size(), kFoldAt);
      joined += l;
    }
  }
  EXPECT_EQ(readMessageIds(joined).size(), kMaxReferences);
}

}  // namespace
