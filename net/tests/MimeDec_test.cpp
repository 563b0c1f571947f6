#include "pp/net/MimeDec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace fs = std::filesystem;
using pp::net::TMimeDecode;

namespace {

using pp::test::readFile;

std::string escape(std::string_view s) {
  std::string r;
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      r += "\\r";
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\\' || c == '"') {
      r += '\\';
      r += ch;
    } else if (c < 32 || c >= 127) {
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += ch;
    }
  }
  return r;
}

// Records every event as one text line, and the bytes of each part.
struct Recorder {
  TMimeDecode dec;
  std::vector<std::string> trace;
  struct Part {
    std::int64_t index;
    std::string type, encoding, name, data;
  };
  std::vector<Part> parts;  // one per OnPartHeaderEnd, plus part 0
  std::string all;          // every piece that reached OnPartLine
  std::string inlineData;   // every embedded uuencoded line, decoded

  Recorder() {
    auto add = [this](std::string s) { trace.push_back(std::move(s)); };
    dec.OnHeaderBegin = [add](TMimeDecode&) { add("header-begin"); };
    dec.OnHeaderLine = [add](TMimeDecode& d) { add("header-line \"" + escape(d.CurrentLine()) + "\""); };
    dec.OnHeaderEnd = [add](TMimeDecode&) { add("header-end"); };
    dec.OnPartHeaderBegin = [add](TMimeDecode& d) { add("part-header-begin " + std::to_string(d.PartIndex())); };
    dec.OnPartHeaderLine = [add](TMimeDecode&) { add("part-header-line"); };
    dec.OnPartHeaderEnd = [this, add](TMimeDecode& d) {
      add("part-header-end type=" + d.PartType() + " enc=" + d.PartTransferEncoding() + " name=" +
          d.PartTypeName() + " file=" + d.PartAttachmentName() + " id=" + d.PartId());
      parts.push_back({d.PartIndex(), d.PartType(), d.PartTransferEncoding(),
                       d.PartAttachmentName().empty() ? d.PartTypeName() : d.PartAttachmentName(), {}});
    };
    dec.OnPartBegin = [this, add](TMimeDecode& d) {
      add("part-begin " + std::to_string(d.PartIndex()));
      if (parts.empty() || parts.back().index != d.PartIndex())
        parts.push_back({d.PartIndex(), d.MsgType(), d.MsgTransferEncoding(), d.MsgAttachmentName(), {}});
    };
    dec.OnPartLine = [this, add](TMimeDecode&, const char* p, std::size_t n) {
      add("data \"" + escape(std::string_view(p, n)) + "\"");
      all.append(p, n);
      if (!parts.empty()) parts.back().data.append(p, n);
    };
    dec.OnPartEnd = [add](TMimeDecode& d) { add("part-end " + std::to_string(d.PartIndex())); };
    dec.OnMessageEnd = [add](TMimeDecode&) { add("message-end"); };
    dec.OnInlineDecodeBegin = [add](TMimeDecode&, const std::string& f) { add("inline-begin " + f); };
    dec.OnInlineDecodeLine = [this, add](TMimeDecode&, const char* p, std::size_t n) {
      add("inline-line \"" + escape(std::string_view(p, n)) + "\"");
      inlineData.append(p, n);
    };
    dec.OnInlineDecodeEnd = [add](TMimeDecode&, const std::string& f) { add("inline-end " + f); };
  }

  void decode(const std::string& mail) {
    std::istringstream in(mail);
    dec.DecodeStream(in);
  }
  std::string text() const {
    std::string r;
    for (const auto& t : trace) r += t + "\n";
    return r;
  }
};

std::string decodedData(const std::string& mail) {
  Recorder r;
  r.decode(mail);
  return r.all;
}

// ---------------------------------------------------------------- Python cross-check

std::string fromHex(const std::string& h) {
  if (h == "-") return {};
  std::string r;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) r += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return r;
}

// Parts decoded line by line hand out every line break as CR LF, the one
// that belongs to the following boundary included.
std::string asLines(const std::string& py, bool multipart) {
  std::string r;
  for (std::size_t i = 0; i < py.size(); ++i) {
    if (py[i] == '\n' && (i == 0 || py[i - 1] != '\r')) r += '\r';
    r += py[i];
  }
  return multipart ? r + "\r\n" : r;
}

TEST(MimeDecode, PartsEqualWhatPythonsEmailPackageDecodes) {
  const fs::path dir = PP_MIME_MAILS_DIR;
  std::ifstream manifest(dir / "manifest.txt");
  ASSERT_TRUE(manifest) << "generated mails missing in " << dir;
  struct Expected {
    std::string type, encoding, filename, data;
  };
  std::map<std::string, std::pair<std::string, std::vector<Expected>>> mails;  // subject, leaves
  std::string kind, name, last;
  while (manifest >> kind) {
    if (kind == "mail") {
      std::string count, subject;
      manifest >> name >> count >> subject;
      mails[name].first = fromHex(subject);
      last = name;
    } else {
      std::string n, type, enc, fname, file;
      manifest >> n >> type >> enc >> fname >> file;
      mails[last].second.push_back({type, enc, fromHex(fname), readFile(dir / file)});
    }
  }
  ASSERT_GE(mails.size(), 10u);

  for (const auto& [mailName, mail] : mails) {
    SCOPED_TRACE(mailName);
    Recorder r;
    r.dec.DecodeFile((dir / (mailName + ".eml")).string());
    EXPECT_EQ(r.dec.HeaderSubject(), mail.first);
    std::vector<const Recorder::Part*> leaves;
    for (const auto& p : r.parts)
      if (!p.type.empty() && !p.type.starts_with("multipart/")) leaves.push_back(&p);
    ASSERT_EQ(leaves.size(), mail.second.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      SCOPED_TRACE("leaf " + std::to_string(i));
      const auto& want = mail.second[i];
      EXPECT_EQ(leaves[i]->type, want.type);
      if (!want.filename.empty()) {
        EXPECT_EQ(leaves[i]->name, want.filename);
      }
      const bool exact = want.encoding == "base64" || want.encoding == "x-uuencode";
      const std::string expected = exact ? want.data : asLines(want.data, !r.dec.Boundary().empty());
      EXPECT_EQ(leaves[i]->data.size(), expected.size());
      EXPECT_TRUE(leaves[i]->data == expected);
    }
  }
}

// ---------------------------------------------------------------- corpus

// Each corpus mail has its expected event trace beside it (<name>.events).
TEST(MimeDecode, CorpusMailsGiveTheirRecordedEvents) {
  const fs::path dir = PP_MIME_CORPUS_DIR;
  std::vector<fs::path> mails;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".eml") mails.push_back(e.path());
  std::sort(mails.begin(), mails.end());
  ASSERT_FALSE(mails.empty());
  const bool rewrite = std::getenv("PP_MIME_REWRITE_EVENTS") != nullptr;
  for (const auto& m : mails) {
    SCOPED_TRACE(m.filename().string());
    Recorder r;
    r.dec.DecodeFile(m.string());
    fs::path events = m;
    events.replace_extension(".events");
    if (rewrite) pp::test::writeFile(events, r.text());
    EXPECT_EQ(r.text(), readFile(events));
  }
}

// The move mail as the SMTP client puts it on the wire: the receive flow
// needs the game file back byte for byte from the attachment part.
TEST(MimeDecode, MoveMailGivesBackTheGameFile) {
  Recorder r;
  r.dec.DecodeFile((fs::path(PP_MIME_CORPUS_DIR) / "move-mail-as-composed.eml").string());
  ASSERT_EQ(r.parts.size(), 3u);
  EXPECT_EQ(r.dec.Boundary(), "--= multipart boundary 1208262051");
  EXPECT_EQ(r.dec.HeaderSubject(), "KALVORINS-EMAIL-SCHACH: B E2 - E4");
  EXPECT_EQ(r.parts[0].data, "This is a multipart MIME message.");
  EXPECT_EQ(r.parts[1].data, "Hallo Bob,\r\ndein Zug.\r\n\r\n");
  EXPECT_EQ(r.parts[2].name, "bob@chess.test.kvz");
  EXPECT_EQ(r.parts[2].data, readFile(fs::path(PP_MIME_CORPUS_DIR) / "move-mail-game.kvz"));
}

// ---------------------------------------------------------------- the rules

struct Case {
  const char* what;
  std::string mail;
  std::string wantData;  // all pieces, concatenated
};

TEST(MimeDecode, DecodingRules) {
  const std::string mp = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n";
  const std::vector<Case> cases = {
      {"base64 lines", mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\nRA==\r\n--b--\r\n",
       "ABCD"},
      {"base64 group carried over a line break",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJDR\r\nA==\r\nQU\r\nJD\r\n--b--\r\n",
       "ABCDABC"},
      {"base64 left incomplete at the part's end is taken as padded",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJDRA\r\n--b\r\n"
            "Content-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJDREU\r\n--b--\r\n",
       "ABCDABCDE"},
      // Characters outside the alphabet are ignored (RFC 2045): mail
      // programs and gateways put blanks into lines.
      {"base64: blanks inside and around a line are skipped",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: BASE64\r\n\r\n  QUJD RA==\r\n  Q U\tJ D \r\n--b--\r\n",
       "ABCDABC"},
      {"base64: codes of 128 and above and other foreign characters are skipped",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\nQU\xc3\xa4*\xff==\r\nQU**\r\n--b--\r\n",
       "AA"},
      {"base64: \"=\" ends its group, a stray one carries no byte",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\n=QQ==QUI=\r\nQ=QUJD\r\n--b--\r\n",
       "AABABC"},
      {"quoted-printable soft break and escapes",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=\r\na=3D\r\n=4\r\n--b--\r\n",
       "a=ba=\r\n\x04\r\n"},
      {"quoted-printable: lower-case hex and non-hex characters compute",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=c3=a4=G1\r\n--b--\r\n",
       "\xc3\xa4\x01\r\n"},
      // Blanks at the end of an encoded line were added on the way, and
      // "=" before them is a soft break (RFC 2045).
      {"quoted-printable: trailing blanks dropped, \"=\" before blanks a soft break",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nab= \r\ncd=\t \r\nef  \r\n"
            "g=20\r\n--b--\r\n",
       "abcdef\r\ng \r\n"},
      {"quoted-printable with bare LF keeps the next line intact",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nab=3D\ncd=\nef\n--b--\n",
       "ab=\r\ncdef\r\n"},
      {"uuencode part; a short line is padded with blanks, never read past",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 x.bin\r\n"
            "#86)C\r\n&86)C\r\n`\r\nend\r\n--b--\r\n",
       std::string("abcabc\0\0\0", 9)},
      {"uuencode lines outside begin/end give nothing; cut-here lines are no begin",
       mp + "Content-Type: a/b\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n#86)C\r\n"
            "begin -- cut here -- 644 x\r\n#86)C\r\n--b--\r\n",
       ""},
      {"plain lines get CR LF; lines after a bare-LF line too",
       "Subject: x\n\nx\ny\r\n", "x\r\ny\r\n"},
      {"boundary letter case ignored, trailing blank makes data",
       "Content-Type: multipart/mixed;\r\n\tboundary=\"= Multipart Boundary 0101011200\"\r\n\r\n"
       "--= MULTIPART boundary 0101011200\r\nContent-Type: a/b\r\n\r\nd\r\n--= Multipart Boundary 0101011200 \r\n"
       "--= Multipart Boundary 0101011200--\r\n",
       "d\r\n--= Multipart Boundary 0101011200 \r\n"},
      {"blanks around ; and = in content-type",
       "Content-Type: multipart/mixed ; boundary = \"b\"\r\n\r\n--b\r\nContent-Type: a/b\r\n\r\nd\r\n--b--\r\n",
       "d\r\n"},
      {"nested boundary ends parts, closing form too",
       mp + "Content-Type: multipart/alternative; boundary=inner\r\n\r\n--inner\r\nContent-Type: a/b\r\n\r\nx\r\n"
            "--inner--\r\n\r\n--b\r\nContent-Type: a/b\r\n\r\ny\r\n--b--\r\n",
       "x\r\ny\r\n"},
      {"a boundary right after a part header starts the next part",
       mp + "Content-Type: a/b\r\n--b\r\nContent-Type: a/b\r\n\r\nz\r\n--b--\r\n", "z\r\n"},
      {"last line without line end is handed out as it is",
       "Subject: x\r\n\r\nfirst\r\nlast\r", "first\r\nlast\r\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escape(decodedData(c.mail)), escape(c.wantData));
  }
}

// The CR LF before a boundary belongs to the boundary (RFC 2046): the
// decoder still hands it out, as a line's end, and says at OnPartEnd that it
// was that one, so a text attachment comes back without an extra line end.
TEST(MimeDecode, TheLineBreakBeforeABoundaryIsMarked) {
  struct Case {
    const char* what;
    std::string part;  // the part's header and body, up to the next boundary
    std::string content;
  };
  const Case cases[] = {
      {"plain text", "Content-Type: a/b\r\n\r\nline 1\r\nline 2", "line 1\r\nline 2"},
      {"plain text ending with a line break", "Content-Type: a/b\r\n\r\nline 1\r\n", "line 1\r\n"},
      {"8bit", "Content-Type: a/b\r\nContent-Transfer-Encoding: 8bit\r\n\r\nwei\xdf\r\n", "wei\xdf\r\n"},
      {"quoted-printable", "Content-Type: a/b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx=3D1\r\n",
       "x=1\r\n"},
      {"quoted-printable ending with a soft break",
       "Content-Type: a/b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx=", "x"},
      {"quoted-printable ending with an encoded line break",
       "Content-Type: a/b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx=0D=0A", "x\r\n"},
      {"base64", "Content-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\neA0K\r\n", "x\r\n"},
      {"an empty part body", "Content-Type: a/b\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    std::vector<std::size_t> breaks;
    r.dec.OnPartEnd = [&](TMimeDecode& d) { breaks.push_back(d.PartBoundaryBreak()); };
    r.decode("Content-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n--b\r\n" + c.part + "\r\n--b--\r\n");
    ASSERT_EQ(r.parts.size(), 2u);
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_EQ(breaks[0], 0u) << "the text before the first part has no line breaks of its own";
    const std::string& data = r.parts[1].data;
    ASSERT_GE(data.size(), breaks[1]);
    EXPECT_EQ(escape(data.substr(0, data.size() - breaks[1])), escape(c.content));
  }
  // A mail of one part, and a part the mail's end cuts off, keep theirs.
  for (const std::string& mail : {std::string("Subject: s\r\n\r\nx\r\n"),
                                  std::string("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n")}) {
    TMimeDecode d;
    std::size_t seen = 99;
    d.OnPartEnd = [&](TMimeDecode& m) { seen = m.PartBoundaryBreak(); };
    std::istringstream in(mail);
    d.DecodeStream(in);
    EXPECT_EQ(seen, 0u) << mail;
  }
}

TEST(MimeDecode, HeaderFieldsAndTokens) {
  Recorder r;
  r.decode(
      "Return-Path: <alice@chess.test>\r\n"
      "From: \"Alice\" <alice@chess.test>\r\n"
      "To: bob@chess.test\r\n"
      "Subject: first line\r\n\tsecond\r\n third\r\n"
      "Date: Tue, 08 Dec 2026 20:51:00 +0100\r\n"
      "MIME-Version: 1.0 (comment)\r\n"
      "Content-Type: Multipart/Mixed(a comment; with=delims); Name=Game.Dat; charset=\"ISO-8859-1\";\n"
      " boundary=\"Mixed Case\"\r\n"
      "Content-Transfer-Encoding: 7BIT\r\n"
      "Content-Disposition: Inline; filename=\"Keep Case.kvz\"\r\n"
      "X-K\xf6nig: l\xe4uft\r\n"
      "\r\n"
      "--mixed case\r\n"
      "Content-Type: Application/Octet-Stream; name=Game.Dat\r\n"
      "Content-Disposition: attachment; filename=Game.Dat; size=3\r\n"
      "Content-ID: <part1@chess.test>\r\n"
      "\r\n"
      "--MIXED CASE\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Description: filename=\"From Description.txt\" more\r\n"
      "\r\n"
      "--Mixed Case--\r\n");
  const auto& d = r.dec;
  EXPECT_EQ(d.HeaderReturnPath(), "alice@chess.test");
  EXPECT_EQ(d.HeaderFrom(), "\"Alice\" <alice@chess.test>");
  EXPECT_EQ(d.HeaderTo(), "bob@chess.test");
  EXPECT_EQ(d.HeaderSubject(), "first line   second   third") << "blank-led header line read as a key";
  EXPECT_EQ(d.HeaderDate(), "Tue, 08 Dec 2026 20:51:00 +0100");
  EXPECT_EQ(d.HeaderMimeVersion(), "1.0 (comment)");
  EXPECT_EQ(d.MsgType(), "multipart/mixeda comment; with=delims");
  EXPECT_EQ(d.MsgTypeName(), "game.dat");
  EXPECT_EQ(d.MsgCharset(), "ISO-8859-1");
  EXPECT_EQ(d.Boundary(), "--mixed case");
  EXPECT_EQ(d.MsgTransferEncoding(), "7bit");
  EXPECT_EQ(d.MsgDispositionType(), "inline");
  EXPECT_EQ(d.MsgAttachmentName(), "Keep Case.kvz");
  ASSERT_EQ(d.HeaderLineList().size(), 10u);
  EXPECT_EQ(d.HeaderLineList()[3], "Subject: first line   second   third");
  EXPECT_EQ(d.HeaderLineList()[9], "X-K\xc3\xb6nig: l\xc3\xa4uft") << "header text is handed out as UTF-8";
  const std::string want =
      "part-header-end type=application/octet-stream enc= name=game.dat file=Game.Dat id=part1@chess.test\n"
      "part-header-end type=text/plain enc= name= file=From Description.txt id=\n";
  std::string got;
  for (const auto& t : r.trace)
    if (t.starts_with("part-header-end")) got += t + "\n";
  EXPECT_EQ(got, want);
}

TEST(MimeDecode, EventOrder) {
  struct Order {
    const char* what;
    std::string mail;
    std::string trace;
  };
  const std::vector<Order> cases = {
      {"single part", "Subject: s\r\n\r\nx\r\n",
       "header-begin\nheader-line \"Subject: s\"\nheader-end\npart-begin 0\ndata \"x\"\ndata \"\\r\\n\"\npart-end 0\n"
       "message-end\n"},
      {"header only, no empty line", "Subject: s\r\n",
       "header-begin\nheader-line \"Subject: s\"\nheader-end\nmessage-end\n"},
      {"no header at all", "\r\nbody\r\n",
       "header-begin\nheader-end\npart-begin 0\ndata \"body\"\ndata \"\\r\\n\"\npart-end 0\nmessage-end\n"},
      {"multipart with an empty part and an epilogue",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n--b\r\nContent-Type: a/b\r\n\r\nd\r\n--b\r\n\r\n"
       "--b--\r\nepilogue\r\n",
       "header-begin\nheader-line \"Content-Type: multipart/mixed; boundary=b\"\nheader-end\npart-begin 0\n"
       "data \"pre\"\npart-end 0\npart-header-begin 1\npart-header-line\n"
       "part-header-end type=a/b enc= name= file= id=\npart-begin 1\ndata \"d\"\ndata \"\\r\\n\"\npart-end 1\n"
       "part-header-begin 2\npart-header-end type= enc= name= file= id=\n"
       "part-header-begin 3\npart-header-line\npart-header-end type= enc= name= file= id=\nmessage-end\n"},
      {"boundary never comes: the text before it still ends",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\ntext\r\n",
       "header-begin\nheader-line \"Content-Type: multipart/mixed; boundary=b\"\nheader-end\npart-begin 0\n"
       "data \"text\"\npart-end 0\nmessage-end\n"},
      {"part header starting with a blank has no header",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n body\r\n--b--\r\n",
       "header-begin\nheader-line \"Content-Type: multipart/mixed; boundary=b\"\nheader-end\npart-begin 0\n"
       "part-end 0\npart-header-begin 1\npart-header-end type= enc= name= file= id=\npart-begin 1\n"
       "data \" body\"\ndata \"\\r\\n\"\npart-end 1\nmessage-end\n"},
      {"base64 pieces are the lines' bytes, no line breaks added",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: a/b\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\nRA==\r\n--b--\r\n",
       "header-begin\nheader-line \"Content-Type: multipart/mixed; boundary=b\"\nheader-end\npart-begin 0\n"
       "part-end 0\npart-header-begin 1\npart-header-line\npart-header-line\n"
       "part-header-end type=a/b enc=base64 name= file= id=\npart-begin 1\ndata \"ABC\"\ndata \"D\"\npart-end 1\n"
       "message-end\n"},
      {"embedded uuencode in a single-part body",
       "Subject: s\r\n\r\nbegin 666 a.bin\r\n#86)C\r\nend\r\n",
       "header-begin\nheader-line \"Subject: s\"\nheader-end\npart-begin 0\ninline-begin a.bin\ndata \"\\r\\n\"\n"
       "inline-line \"abc\"\ndata \"\\r\\n\"\ninline-end a.bin\ndata \"\\r\\n\"\npart-end 0\nmessage-end\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    r.decode(c.mail);
    EXPECT_EQ(r.text(), c.trace);
  }
}

// ---------------------------------------------------------------- hostile input

TEST(MimeDecode, OverlongLinesArePiecedWithoutLoss) {
  std::mt19937 rng(7);
  std::string raw(3 * TMimeDecode::kMaxLineLength + 12345, '\0');
  for (auto& c : raw) c = static_cast<char>(rng());
  static constexpr char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(raw[i]) << 16) |
                       (i + 1 < raw.size() ? static_cast<unsigned char>(raw[i + 1]) << 8 : 0) |
                       (i + 2 < raw.size() ? static_cast<unsigned char>(raw[i + 2]) : 0);
    b64 += kAlpha[(v >> 18) & 63];
    b64 += kAlpha[(v >> 12) & 63];
    b64 += i + 1 < raw.size() ? kAlpha[(v >> 6) & 63] : '=';
    b64 += i + 2 < raw.size() ? kAlpha[v & 63] : '=';
  }
  EXPECT_TRUE(decodedData("Content-Transfer-Encoding: base64\r\n\r\n" + b64 + "\r\n") == raw);

  // A plain line of several megabytes arrives whole, with one line break.
  const std::string text(2 * TMimeDecode::kMaxLineLength + 7, 'x');
  EXPECT_TRUE(decodedData("Content-Type: a/b\r\n\r\n" + text + "\r\nend\r\n") == text + "\r\nend\r\n");
  // Quoted-printable escapes survive the cut wherever it falls.
  std::string qp;
  while (qp.size() < TMimeDecode::kMaxLineLength + 10) qp += "=41";
  EXPECT_EQ(decodedData("Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp + "\r\n"),
            std::string(qp.size() / 3, 'A') + "\r\n");
  // So do trailing blanks and a soft break before them.
  const std::string pad(TMimeDecode::kMaxLineLength - 5, 'x');
  EXPECT_TRUE(decodedData("Content-Transfer-Encoding: quoted-printable\r\n\r\n" + pad + "=" +
                          std::string(10, ' ') + "\r\nyz" + std::string(TMimeDecode::kMaxLineLength, ' ') + "\r\n") ==
              pad + "yz\r\n");
}

TEST(MimeDecode, HostileShapesEndCleanly) {
  // Endless nesting: every part declares a new boundary.
  std::string nest = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
  for (int i = 0; i < 20000; ++i)
    nest += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) +
            "\r\n\r\n";
  Recorder r1;
  r1.decode(nest);
  EXPECT_EQ(r1.dec.PartIndex(), static_cast<std::int64_t>(TMimeDecode::kMaxNestedBoundaries) + 1);
  EXPECT_EQ(r1.trace.back(), "message-end");

  // A header folded without end, and binary junk with zero bytes.
  std::string fold = "Subject: x";
  for (int i = 0; i < 200000; ++i) fold += "\r\n\tmore";
  Recorder r2;
  r2.decode(fold + "\r\n\r\nbody\r\n");
  EXPECT_EQ(r2.trace.back(), "message-end");
  EXPECT_EQ(r2.all.substr(r2.all.size() - 6), "body\r\n");

  std::string many;
  for (int i = 0; i < 100000; ++i) many += "X-Line: " + std::to_string(i) + "\r\n";
  Recorder r3;
  r3.decode(many + "\r\nbody\r\n");
  EXPECT_LE(r3.dec.HeaderLineList().size(), TMimeDecode::kMaxHeaderListBytes / 64);
  EXPECT_EQ(std::count(r3.trace.begin(), r3.trace.end(), "part-begin 0"), 1);

  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::string junk(1 << 16, '\0');
    for (auto& c : junk) {
      const auto v = rng();
      c = (v & 7) == 0 ? '\n' : static_cast<char>(v >> 8);
    }
    Recorder r;
    r.decode((round % 2 ? "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n" : "") + junk);
    EXPECT_EQ(r.trace.back(), "message-end");
  }
}

// Hands the bytes out in two reads, split at `at`, like a pipe that has
// only part of the mail yet.
class SplitReads : public std::streambuf {
 public:
  SplitReads(const std::string& bytes, std::size_t at) : bytes_(bytes), at_(at) {}

 protected:
  std::streamsize xsgetn(char* out, std::streamsize n) override {
    const std::size_t end = pos_ < at_ ? at_ : bytes_.size();
    const std::size_t take = std::min(static_cast<std::size_t>(n), end - pos_);
    std::memcpy(out, bytes_.data() + pos_, take);
    pos_ += take;
    return static_cast<std::streamsize>(take);
  }
  int_type underflow() override {
    return pos_ < bytes_.size() ? traits_type::to_int_type(bytes_[pos_]) : traits_type::eof();
  }

 private:
  const std::string& bytes_;
  std::size_t at_;
  std::size_t pos_ = 0;
};

TEST(MimeDecode, LongHeaderLinesAreCutAlikeWhereverAReadEnds) {
  constexpr std::size_t kMax = TMimeDecode::kMaxLineLength;
  std::string folded = "Subject: s";
  while (folded.size() < kMax + 300) folded += "\r\n " + std::string(70, 'y');
  std::string unfolded = folded;
  for (std::size_t at = 0; (at = unfolded.find("\r\n", at)) != std::string::npos;) unfolded.replace(at, 2, "  ");
  const std::string over = "Subject: " + std::string(kMax + 1 - 9, 'z');  // one byte past the cut
  const std::string full = "Subject: " + std::string(kMax - 9, 'z');      // exactly at the cut
  const std::string rest = "\r\nFrom: a@b.example\r\nX-After: 1\r\n\r\nbody\r\n";
  struct Case {
    std::string line, shown;
  };
  for (const Case& c : {Case{folded, unfolded.substr(0, kMax)}, Case{over, over.substr(0, kMax)},
                        Case{full, full}}) {
    const std::string mail = c.line + rest;
    const std::vector<std::string> want{c.shown, "From: a@b.example", "X-After: 1"};
    for (std::size_t at = kMax - 40; at <= kMax + 40; ++at) {
      SCOPED_TRACE("line of " + std::to_string(c.line.size()) + " bytes, read split at " + std::to_string(at));
      TMimeDecode d;
      std::vector<std::string> lines;
      std::string body;
      d.OnHeaderLine = [&](TMimeDecode& m) { lines.emplace_back(m.CurrentLine()); };
      d.OnPartLine = [&](TMimeDecode&, const char* p, std::size_t n) { body.append(p, n); };
      SplitReads reads(mail, at);
      std::istream in(&reads);
      d.DecodeStream(in);
      ASSERT_TRUE(lines == want) << lines.size() << " header lines";
      EXPECT_EQ(d.HeaderSubject().size(), c.shown.size() - 9);
      EXPECT_EQ(body, "body\r\n");
    }
  }
}

// ---------------------------------------------------------------- interface

TEST(MimeDecode, OutputStreamGetsEveryPieceOfData) {
  Recorder r;
  std::ostringstream out;
  r.dec.OutputStream = &out;
  r.decode(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\npreamble\r\n\r\n--b\r\n\r\nbegin 666 x\r\n#86)C\r\nend\r\n"
      "--b\r\nContent-Type: a/b\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b--\r\n");
  EXPECT_EQ(out.str(), "preamble\r\n\r\n\r\nABC") << "the embedded lines themselves are not data";
  EXPECT_EQ(r.all, out.str());
  EXPECT_EQ(r.inlineData, "abc");
}

TEST(MimeDecode, DecodeFileAndHandlerFailures) {
  TMimeDecode d;
  EXPECT_THROW(d.DecodeFile("/nonexistent/dir/mail.eml"), std::system_error);
  EXPECT_THROW(d.DecodeFile(PP_MIME_CORPUS_DIR), std::system_error);

  int ends = 0;
  d.OnPartLine = [](TMimeDecode&, const char*, std::size_t) { throw std::runtime_error("handler"); };
  d.OnMessageEnd = [&](TMimeDecode&) { ++ends; };
  std::istringstream bad("Subject: x\r\n\r\nx\r\n");
  EXPECT_THROW(d.DecodeStream(bad), std::runtime_error);
  EXPECT_EQ(ends, 0);

  // The decoder is usable again, and refuses to be re-entered.
  d.OnPartLine = [](TMimeDecode& self, const char*, std::size_t) {
    std::istringstream again("x");
    EXPECT_THROW(self.DecodeStream(again), std::logic_error);
  };
  std::istringstream good("Subject: y\r\n\r\nx\r\n");
  d.DecodeStream(good);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(d.HeaderSubject(), "y");
  EXPECT_TRUE(d.NestedBoundaries().empty());
}

TEST(MimeDecode, DecodeFileRefusesWhatIsNoRegularFileWithoutWaiting) {
  pp::test::TempDir dir("mime-special");
  const std::string fifo = dir.path("mail.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null"), dir.root()}) {
    SCOPED_TRACE(path);
    TMimeDecode d;
    int events = 0;
    d.OnHeaderBegin = d.OnMessageEnd = [&](TMimeDecode&) { ++events; };
    std::atomic<bool> finished{false};
    std::string refusal;
    std::thread t([&] {
      try {
        d.DecodeFile(path);
      } catch (const std::system_error& e) {
        refusal = e.what();
      }
      finished = true;
    });
    // A reader stuck in open() on the FIFO is let go by a writer coming and going.
    bool stuck = false;
    for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!finished) {
      stuck = true;
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    t.join();
    EXPECT_FALSE(stuck) << "DecodeFile waited on the file";
    EXPECT_NE(refusal.find("Cannot open file \"" + path + "\""), std::string::npos) << refusal;
    EXPECT_EQ(events, 0);
  }
}

}  // namespace
