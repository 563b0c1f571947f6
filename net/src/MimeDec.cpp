#include "pp/net/MimeDec.h"

#include "pp/net/base64.h"
#include "pp/net/mail_header.h"
#include "pp/net/quoted_printable.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace pp::net {

namespace {

constexpr std::size_t kInitialBufferSize = 2048;
constexpr std::size_t kMaxNameLength = 255;


bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (asciiLower(s[i]) != prefix[i]) return false;
  return true;
}

bool containsNoCase(std::string_view s, std::string_view needle) {
  if (needle.size() > s.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= s.size(); ++i)
    if (startsWithNoCase(s.substr(i), needle)) return true;
  return false;
}

// "-- cut here --" marker lines are never begin/end lines.
bool isCutHereLine(std::string_view s) { return s.find("--") != s.npos && containsNoCase(s, "cut here"); }

// Angle brackets around a whole value are dropped.
std::string stripAngles(std::string s) {
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') return s.substr(1, s.size() - 2);
  return s;
}

// The text after the second blank of a "begin" line, at most 255 bytes and
// never ending inside a UTF-8 sequence.
std::string uuNameOf(std::string_view line) {
  const auto first = line.find(' ');
  if (first == line.npos) return {};
  const auto second = line.find(' ', first + 1);
  if (second == line.npos) return {};
  std::string_view name = line.substr(second + 1);
  if (name.size() > kMaxNameLength) {
    std::size_t cut = kMaxNameLength;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return textAsUtf8(name);
}

// Decodes one uuencoded line into out (room for 64 bytes). The first
// character gives the count; characters missing from the end of the line
// count as blanks (value 0), which is what a line whose trailing blanks were
// stripped on the way needs. Exactly the count is produced, never more.
std::size_t uudecode(const char* line, std::size_t len, unsigned char* out) {
  if (len == 0) return 0;
  auto val = [&](std::size_t i) -> unsigned {
    return i < len ? ((static_cast<unsigned char>(line[i]) - 32u) & 63u) : 0u;
  };
  const std::size_t n = val(0);
  std::size_t produced = 0;
  for (std::size_t i = 1; produced < n; i += 4) {
    const unsigned a = val(i), b = val(i + 1), c = val(i + 2), d = val(i + 3);
    const unsigned char bytes[3] = {static_cast<unsigned char>((a << 2) | (b >> 4)),
                                    static_cast<unsigned char>((b << 4) | (c >> 2)),
                                    static_cast<unsigned char>((c << 6) | d)};
    for (int k = 0; k < 3 && produced < n; ++k) out[produced++] = bytes[k];
  }
  return produced;
}

// A cursor over one header line for the token rules. The line's end and a
// zero byte both read as the end.
struct Cursor {
  const char* p;
  const char* e;
  char cur() const { return p < e ? *p : '\0'; }
  bool atEnd() const { return p >= e || *p == '\0'; }
};

inline bool isTokBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isKeyStop(char c) { return c == '\0' || c == ' ' || c == '\t' || c == ':' || c == ';' || c == '='; }

void skipBlanks(Cursor& t) {
  while (t.p < t.e && isTokBlank(*t.p)) ++t.p;
}

// Reports the delimiter at the cursor and steps over it. Blanks before a
// ":", ";" or "=" are skipped and that character is the delimiter, so
// "multipart/mixed ; boundary = x" reads like "multipart/mixed;boundary=x".
char finishToken(Cursor& t) {
  char d = t.cur();
  if (d == ' ' || d == '\t') {
    skipBlanks(t);
    const char n = t.cur();
    if (n == ':' || n == ';' || n == '=') {
      ++t.p;
      d = n;
    }
  } else if (!t.atEnd()) {
    ++t.p;
  }
  skipBlanks(t);
  return d;
}

std::string keyToken(Cursor& t, char& delim) {
  skipBlanks(t);
  std::string r;
  while (!isKeyStop(t.cur())) r += asciiLower(*t.p++);
  delim = finishToken(t);
  return r;
}

std::string commentToken(Cursor& t, char& delim) {
  skipBlanks(t);
  std::string r;
  int depth = 0;
  for (;;) {
    const char c = t.cur();
    if (c == '\0') break;
    if (c == '(') {
      ++depth;
      ++t.p;
      continue;
    }
    if (c == ')') {
      if (depth > 0) --depth;
      ++t.p;
      continue;
    }
    if (depth == 0 && isKeyStop(c)) break;
    r += asciiLower(c);
    ++t.p;
  }
  delim = finishToken(t);
  return r;
}

// The rest of the line from the cursor, up to a zero byte.
std::string_view rawRestView(const Cursor& t) {
  const char* q = t.p;
  while (q < t.e && *q != '\0') ++q;
  return std::string_view(t.p, static_cast<std::size_t>(q - t.p));
}

std::string rawRest(const Cursor& t) { return std::string(rawRestView(t)); }

// A Content-Type value with its name and charset; `boundary` gets each
// boundary parameter. A token value is read in lower case, a quoted one (or
// one in RFC 2231 form) as written.
template <class Boundary>
void readContentType(Cursor& t, char& delim, std::string& type, std::string& typeName, std::string& charset,
                     Boundary boundary) {
  type = textAsUtf8(commentToken(t, delim));
  if (delim != ';') return;
  for (const MimeParameter& p : parseMimeParameters(rawRestView(t))) {
    const bool token = !p.quoted && !p.text;
    if (p.name == "name")
      typeName = token ? textAsUtf8(asciiLower(p.value)) : parameterText(p);
    else if (p.name == "charset")
      charset = textAsUtf8(token ? asciiLower(p.value) : p.value);
    else if (p.name == "boundary")
      boundary(p.value);
  }
}

// The filename parameter of a Content-Disposition (from the cursor on, the
// value read already) or Content-Description; none when there is none.
std::optional<std::string> filenameParameter(std::string_view params) {
  for (const MimeParameter& p : parseMimeParameters(params))
    if (p.name == "filename") return parameterText(p);
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- entry points

namespace {

// Reads an open descriptor; owns it.
class FdReader : public std::streambuf {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;
  ~FdReader() override { ::close(fd_); }

 protected:
  int_type underflow() override {
    for (;;) {
      const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
      if (n > 0) {
        setg(buf_.data(), buf_.data(), buf_.data() + n);
        return traits_type::to_int_type(buf_[0]);
      }
      if (n == 0) return traits_type::eof();
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "Cannot read the mail");
    }
  }

 private:
  int fd_;
  std::array<char, 64 * 1024> buf_{};
};

}  // namespace

void TMimeDecode::DecodeFile(const std::string& fileName) {
  if (decoding_) throw std::logic_error("MIME decoder is already decoding");
  const std::string what = "Cannot open file \"" + fileName + "\"";
  // Without O_NONBLOCK a FIFO would hold the open until a writer comes.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), what);
  FdReader reader(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), what);
  if (!S_ISREG(st.st_mode))
    throw std::system_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::generic_category(),
                            what + ": not a regular file");
  std::istream in(&reader);
  DecodeStream(in);
}

void TMimeDecode::DecodeStream(std::istream& stream) {
  if (decoding_) throw std::logic_error("MIME decoder is already decoding");
  struct Release {
    TMimeDecode& d;
    ~Release() {
      d.decoding_ = false;
      d.currentLine_ = {};
      std::vector<std::string>().swap(d.nestedBoundaries_);
      std::unordered_set<std::string>().swap(d.nestedSet_);
      std::vector<char>().swap(d.out_);
      std::string().swap(d.lower_);
    }
  } release{*this};
  decoding_ = true;
  reset();
  runLoop(stream);
}

void TMimeDecode::reset() {
  for (std::string* s : {&headerFrom_, &headerTo_, &headerSubject_, &headerDate_, &headerMimeVersion_,
                         &headerReturnPath_, &msgType_, &msgTypeName_, &msgCharset_, &boundary_,
                         &msgTransferEncoding_, &msgDispositionType_, &msgAttachmentName_, &partType_,
                         &partTypeName_, &partCharset_, &partTransferEncoding_, &partDispositionType_,
                         &partAttachmentName_, &partId_, &uuFileName_})
    s->clear();
  headerLineList_.clear();
  headerListBytes_ = 0;
  partIndex_ = 0;
  lineProcessor_ = TLineProcessor::lpMessageHeader;
  headerMode_ = true;
  headerLineCount_ = 0;
  partHeaderStarted_ = false;
  bodyStarted_ = false;
  partOpen_ = false;
  nestedBoundaries_.clear();
  nestedSet_.clear();
  maxBoundaryLength_ = 0;
  inlineActive_ = false;
  b64_.reset();
  qp_.reset();
  lastAddedBreak_ = false;
  boundaryBreak_ = 0;
}

// ---------------------------------------------------------------- line splitter

void TMimeDecode::runLoop(std::istream& stream) {
  std::vector<char> buf(kInitialBufferSize);
  std::size_t start = 0;  // first byte of the current line
  std::size_t count = 0;  // unconsumed bytes from start on
  std::size_t scan = 0;   // where the search for LF goes on, from start
  bool eof = false;

  // Reads behind the unconsumed bytes; the tail moves to the front first and
  // the buffer doubles while it is more than three quarters full, so a long
  // line costs linear time. Lines are cut at kMaxLineLength, which bounds it.
  auto fill = [&]() {
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, count);
      start = 0;
    }
    if (count >= buf.size() / 4 * 3) buf.resize(buf.size() * 2);
    stream.read(buf.data() + count, static_cast<std::streamsize>(buf.size() - count));
    const auto got = static_cast<std::size_t>(stream.gcount());
    if (stream.bad()) throw std::system_error(EIO, std::generic_category(), "Cannot read the mail");
    if (got == 0) eof = true;
    // A stream that has only part of the mail yet reads short: not the end.
    else if (!stream) stream.clear();
    count += got;
  };

  // A header line, folds joined, is cut at kMaxLineLength like any line,
  // but its rest is dropped up to the line's real end: handed on, the rest
  // would read as header lines of its own, or its line end as the empty
  // line that ends the header.
  bool dropping = false;
  auto drop = [&](std::size_t n) {
    start += n;
    count -= n;
    scan = 0;
  };
  auto cutHeaderLine = [&](char* base) {
    base[kMaxLineLength] = '\0';
    processLine(base, kMaxLineLength, true);
    drop(kMaxLineLength);
    dropping = true;
  };

  for (;;) {
    char* base = buf.data() + start;
    const auto* lf = static_cast<const char*>(count > scan ? std::memchr(base + scan, '\n', count - scan) : nullptr);
    if (dropping) {
      if (lf == nullptr) {
        drop(count);
        if (eof) break;
        fill();
        continue;
      }
      const auto lfPos = static_cast<std::size_t>(lf - base);
      drop(lfPos);  // what is left starts with the line end
      if (count == 1 && !eof) {
        fill();  // the next byte tells a fold from the line's end
        continue;
      }
      const bool folds = count > 1 && (buf[start + 1] == '\t' || buf[start + 1] == ' ');
      drop(1);
      dropping = folds;
      continue;
    }
    if (lf == nullptr) {
      scan = count;
      if (headerMode_ && count >= kMaxLineLength + 2) {
        // More than kMaxLineLength bytes before the line end, whatever the
        // next bytes bring.
        cutHeaderLine(base);
        continue;
      }
      if (!headerMode_ && count >= kMaxLineLength) {
        // Hand out the first piece of an overlong line. Keep "=" and the
        // two characters after it together so a quoted-printable escape is
        // not torn apart.
        std::size_t cut = kMaxLineLength;
        if (base[cut - 1] == '=')
          cut -= 1;
        else if (base[cut - 2] == '=')
          cut -= 2;
        start += cut;
        count -= cut;
        scan = count;
        processLine(base, cut, true);
        continue;
      }
      if (eof) break;
      fill();
      continue;
    }
    const auto lfPos = static_cast<std::size_t>(lf - base);
    std::size_t lineLen = lfPos;
    if (lineLen > 0 && base[lineLen - 1] == '\r') --lineLen;
    if (headerMode_) {
      // A header line continues when the next line starts with a TAB or
      // blank; the fold's CR, LF and that character turn into blanks.
      if (lfPos + 1 == count && !eof) {
        scan = lfPos;
        fill();
        continue;
      }
      if (lineLen > kMaxLineLength) {
        cutHeaderLine(base);
        continue;
      }
      const bool lineEmpty = base[0] == '\r' || base[0] == '\n';
      if (lfPos + 1 < count && !lineEmpty && (base[lfPos + 1] == '\t' || base[lfPos + 1] == ' ')) {
        if (lfPos > 0 && base[lfPos - 1] == '\r') base[lfPos - 1] = ' ';
        base[lfPos] = ' ';
        base[lfPos + 1] = ' ';
        scan = lfPos + 2;
        continue;
      }
    }
    base[lineLen] = '\0';
    start += lfPos + 1;
    count -= lfPos + 1;
    scan = 0;
    processLine(base, lineLen, false);
  }

  if (count > 0) processLine(buf.data() + start, count, false);
  currentLine_ = {};
  finishBody(false);
  if (lineProcessor_ == TLineProcessor::lpMessageHeader && headerLineCount_ > 0) TriggerHeaderEnd();
  if (lineProcessor_ == TLineProcessor::lpPartHeader && partHeaderStarted_) TriggerPartHeaderEnd();
  TriggerMessageEnd();
}

void TMimeDecode::processLine(char* line, std::size_t len, bool continued) {
  currentLine_ = std::string_view(line, len);
  switch (lineProcessor_) {
    case TLineProcessor::lpMessageHeader:
      processMessageHeader(line, len);
      break;
    case TLineProcessor::lpPreamble:
      processPreamble(line, len, continued);
      break;
    case TLineProcessor::lpPartHeader:
      processPartHeader(line, len, continued);
      break;
    case TLineProcessor::lpPartBody:
      processPartBody(line, len, continued);
      break;
    case TLineProcessor::lpSingleBody:
      processSingleBody(line, len, continued);
      break;
  }
}

// ---------------------------------------------------------------- line processors

void TMimeDecode::processMessageHeader(char* line, std::size_t len) {
  if (len == 0) {
    // A message without header lines still gets its header pair.
    if (headerLineCount_ == 0) TriggerHeaderBegin();
    headerMode_ = false;
    TriggerHeaderEnd();
    headerLineCount_ = 0;
    inlineActive_ = false;
    if (boundary_.empty()) {
      lineProcessor_ = TLineProcessor::lpSingleBody;
    } else {
      // The text before the first boundary is part 0.
      lineProcessor_ = TLineProcessor::lpPreamble;
      beginBody();
    }
    return;
  }
  if (++headerLineCount_ == 1) TriggerHeaderBegin();

  Cursor t{line, line + len};
  char delim = 0;
  const std::string key = keyToken(t, delim);
  if (delim == ':') {
    if (key == "from") {
      headerFrom_ = textAsUtf8(rawRest(t));
    } else if (key == "to") {
      headerTo_ = textAsUtf8(rawRest(t));
    } else if (key == "subject") {
      headerSubject_ = textAsUtf8(rawRest(t));
    } else if (key == "date") {
      headerDate_ = textAsUtf8(rawRest(t));
    } else if (key == "mime-version") {
      headerMimeVersion_ = textAsUtf8(rawRest(t));
    } else if (key == "return-path") {
      headerReturnPath_ = textAsUtf8(stripAngles(rawRest(t)));
    } else if (key == "content-type") {
      readContentType(t, delim, msgType_, msgTypeName_, msgCharset_,
                      [this](const std::string& value) { boundary_ = "--" + asciiLower(value); });
    } else if (key == "content-transfer-encoding") {
      msgTransferEncoding_ = textAsUtf8(commentToken(t, delim));
    } else if (key == "content-disposition") {
      msgDispositionType_ = textAsUtf8(commentToken(t, delim));
      if (delim == ';') {
        if (auto name = filenameParameter(rawRestView(t))) msgAttachmentName_ = std::move(*name);
      }
    }
  }
  if (headerListBytes_ + len + 64 <= kMaxHeaderListBytes) {
    headerLineList_.push_back(textAsUtf8(std::string_view(line, len)));
    headerListBytes_ += len + 64;
  }
  TriggerHeaderLine();
}

void TMimeDecode::processPreamble(char* line, std::size_t len, bool continued) {
  if (!continued && isBoundaryLine(line, len, false)) {
    endPart();
    return;
  }
  output(line, len);
}

void TMimeDecode::processPartHeader(char* line, std::size_t len, bool continued) {
  // A boundary can never be a header line: a part that has only a header
  // (or nothing) ends here and the next part's header follows.
  if (!continued && isBoundaryLine(line, len, true)) {
    if (partHeaderStarted_) TriggerPartHeaderEnd();
    endPart();
    return;
  }
  auto endHeader = [&] {
    TriggerPartHeaderEnd();
    headerLineCount_ = 0;
    inlineActive_ = false;
    if (embedsMessage()) {
      // A forwarded mail: its own header follows as the next part's, so
      // its parts and their boundaries are read like any others.
      clearPartFields();
      partHeaderStarted_ = false;
      return;
    }
    headerMode_ = false;
    lineProcessor_ = TLineProcessor::lpPartBody;
  };
  if (len == 0) {
    if (!partHeaderStarted_) {
      ++partIndex_;
      TriggerPartHeaderBegin();
    }
    endHeader();
    return;
  }
  if (++headerLineCount_ == 1) {
    ++partIndex_;
    partHeaderStarted_ = true;
    TriggerPartHeaderBegin();
    if (line[0] == '\t' || line[0] == ' ') {
      // No header at all: the line is the body's first.
      endHeader();
      processPartBody(line, len, continued);
      return;
    }
  }
  parsePartHeaderLine(line, len);
  TriggerPartHeaderLine();
}

void TMimeDecode::parsePartHeaderLine(const char* line, std::size_t len) {
  Cursor t{line, line + len};
  char delim = 0;
  const std::string key = keyToken(t, delim);
  if (key == "content-type") {
    readContentType(t, delim, partType_, partTypeName_, partCharset_,
                    [this](const std::string& value) { addNestedBoundary(value); });
  } else if (key == "content-transfer-encoding") {
    partTransferEncoding_ = textAsUtf8(commentToken(t, delim));
  } else if (key == "content-id") {
    partId_ = textAsUtf8(stripAngles(rawRest(t)));
  } else if (key == "content-disposition") {
    partDispositionType_ = textAsUtf8(commentToken(t, delim));
    if (delim == ';') {
      if (auto name = filenameParameter(rawRestView(t))) partAttachmentName_ = std::move(*name);
    }
  } else if (key == "content-description" && partAttachmentName_.empty()) {
    // No value of its own: the parameters start right after the colon.
    if (auto name = filenameParameter(rawRestView(t))) partAttachmentName_ = std::move(*name);
  }
}

void TMimeDecode::processPartBody(char* line, std::size_t len, bool continued) {
  if (len > 0 && !continued && isBoundaryLine(line, len, true)) {
    endPart();
    return;
  }
  if (!bodyStarted_) beginBody();
  decodeLine(partTransferEncoding_, line, len, continued);
}

void TMimeDecode::processSingleBody(char* line, std::size_t len, bool continued) {
  if (headerLineCount_ < 1) {
    ++headerLineCount_;
    beginBody();
  }
  decodeLine(msgTransferEncoding_, line, len, continued);
}

// ---------------------------------------------------------------- boundaries and parts

bool TMimeDecode::isBoundaryLine(const char* line, std::size_t len, bool withClosing) {
  if (len < 2 || line[0] != '-' || line[1] != '-') return false;
  if (len > std::max(boundary_.size(), maxBoundaryLength_) + 2) return false;
  lower_.assign(line, len);
  for (char& c : lower_) c = asciiLower(c);
  const std::string_view l = lower_;
  if (!boundary_.empty()) {
    if (l == boundary_) return true;
    if (withClosing && l.size() == boundary_.size() + 2 && l.starts_with(boundary_) && l.ends_with("--"))
      return true;
  }
  if (nestedSet_.empty()) return false;
  if (nestedSet_.count(lower_) != 0) return true;
  if (withClosing && l.size() > 2 && l.ends_with("--")) {
    lower_.resize(lower_.size() - 2);
    return nestedSet_.count(lower_) != 0;
  }
  return false;
}

void TMimeDecode::addNestedBoundary(const std::string& value) {
  if (value.size() > kMaxBoundaryLength || nestedSet_.size() >= kMaxNestedBoundaries) return;
  std::string b = "--" + asciiLower(value);
  if (nestedSet_.insert(b).second) {
    maxBoundaryLength_ = std::max(maxBoundaryLength_, b.size());
    nestedBoundaries_.push_back(std::move(b));
  }
}

void TMimeDecode::beginBody() {
  bodyStarted_ = true;
  partOpen_ = true;
  b64_.reset();
  qp_.reset();
  lastAddedBreak_ = false;
  TriggerPartBegin();
}

void TMimeDecode::finishBody(bool byBoundary) {
  flushBase64();
  if (partOpen_) {
    partOpen_ = false;
    boundaryBreak_ = byBoundary && lastAddedBreak_ ? 2 : 0;
    TriggerPartEnd();
    boundaryBreak_ = 0;
  }
  lastAddedBreak_ = false;
}

bool TMimeDecode::embedsMessage() const {
  if (partType_ != "message/rfc822" && partType_ != "message/global") return false;
  const std::string& e = partTransferEncoding_;
  return e.empty() || e == "7bit" || e == "8bit" || e == "binary";
}

void TMimeDecode::clearPartFields() {
  for (std::string* s : {&partType_, &partTypeName_, &partTransferEncoding_, &partDispositionType_,
                         &partAttachmentName_, &partId_})
    s->clear();
}

void TMimeDecode::endPart() {
  bodyStarted_ = false;
  finishBody(true);
  clearPartFields();
  headerMode_ = true;
  headerLineCount_ = 0;
  inlineActive_ = false;
  partHeaderStarted_ = false;
  lineProcessor_ = TLineProcessor::lpPartHeader;
}

// ---------------------------------------------------------------- decoding

void TMimeDecode::decodeLine(const std::string& encoding, const char* line, std::size_t len,
                             bool continued) {
  lastAddedBreak_ = false;
  if (encoding == "base64") {
    decodeBase64(line, len);
  } else if (encoding == "quoted-printable") {
    decodeQuotedPrintable(line, len, continued);
  } else if (encoding == "x-uuencode") {
    decodeUuLine(line, len);
  } else {
    output(line, len);
    if (!continued) lastAddedBreak_ = output("\r\n", 2);
  }
}

// Line breaks carry no meaning inside base64: a group a line leaves
// incomplete goes on in the next, and what is left at the end of the body
// is decoded as if padded.
void TMimeDecode::decodeBase64(const char* line, std::size_t len) {
  if (out_.size() < Base64Decoder::room(len)) out_.resize(Base64Decoder::room(len));
  output(out_.data(), b64_.decode(std::string_view(line, len), out_.data()));
}

void TMimeDecode::flushBase64() {
  char bytes[3];
  if (const std::size_t n = b64_.finish(bytes)) output(bytes, n);
}

void TMimeDecode::decodeQuotedPrintable(const char* line, std::size_t len, bool continued) {
  if (out_.size() < qp_.room(len)) out_.resize(qp_.room(len));
  bool lineBreak = false;
  const std::size_t n = qp_.decode(std::string_view(line, len), !continued, out_.data(), &lineBreak);
  const bool handed = output(out_.data(), n);
  lastAddedBreak_ = lineBreak && handed;
}

void TMimeDecode::decodeUuLine(const char* line, std::size_t len) {
  if (len == 0) return;
  const std::string_view s(line, len);
  if (startsWithNoCase(s, "begin ")) {
    if (!isCutHereLine(s)) uuFileName_ = uuNameOf(s);
    return;
  }
  if (startsWithNoCase(s, "end")) {
    if (!isCutHereLine(s)) uuFileName_.clear();
    return;
  }
  if (uuFileName_.empty()) return;
  unsigned char bytes[64];
  const std::size_t n = uudecode(line, len, bytes);
  output(reinterpret_cast<const char*>(bytes), n);
}

bool TMimeDecode::output(const char* data, std::size_t len) {
  if (len > 0 && partType_.empty() && offerInline(data, len)) return false;
  TriggerPartLine(data, len);
  if (OutputStream != nullptr && len > 0) OutputStream->write(data, static_cast<std::streamsize>(len));
  return true;
}

bool TMimeDecode::offerInline(const char* data, std::size_t len) {
  auto isTrim = [](char c) { return static_cast<unsigned char>(c) <= 32 || c == 127; };
  std::string_view s(data, len);
  while (!s.empty() && isTrim(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrim(s.back())) s.remove_suffix(1);
  if (s.empty()) return false;

  if (!inlineActive_) {
    if (!startsWithNoCase(s, "begin 666")) return false;
    if (!isCutHereLine(s)) {
      uuFileName_ = uuNameOf(s);
      inlineActive_ = true;
      if (OnInlineDecodeBegin) OnInlineDecodeBegin(*this, uuFileName_);
    }
    return true;
  }
  if (startsWithNoCase(s, "end")) {
    if (!isCutHereLine(s)) {
      inlineActive_ = false;
      const std::string name = std::move(uuFileName_);
      uuFileName_.clear();
      if (OnInlineDecodeEnd) OnInlineDecodeEnd(*this, name);
    }
    return true;
  }
  if (OnInlineDecodeLine) {
    char bytes[65];
    const std::size_t n = uudecode(s.data(), s.size(), reinterpret_cast<unsigned char*>(bytes));
    bytes[n] = '\0';
    OnInlineDecodeLine(*this, bytes, n);
  }
  return true;
}

// ---------------------------------------------------------------- triggers

void TMimeDecode::TriggerHeaderBegin() {
  if (OnHeaderBegin) OnHeaderBegin(*this);
}
void TMimeDecode::TriggerHeaderLine() {
  if (OnHeaderLine) OnHeaderLine(*this);
}
void TMimeDecode::TriggerHeaderEnd() {
  if (OnHeaderEnd) OnHeaderEnd(*this);
}
void TMimeDecode::TriggerPartHeaderBegin() {
  if (OnPartHeaderBegin) OnPartHeaderBegin(*this);
}
void TMimeDecode::TriggerPartHeaderLine() {
  if (OnPartHeaderLine) OnPartHeaderLine(*this);
}
void TMimeDecode::TriggerPartHeaderEnd() {
  if (OnPartHeaderEnd) OnPartHeaderEnd(*this);
}
void TMimeDecode::TriggerPartBegin() {
  if (OnPartBegin) OnPartBegin(*this);
}
void TMimeDecode::TriggerPartLine(const char* data, std::size_t dataLen) {
  if (OnPartLine) OnPartLine(*this, data, dataLen);
}
void TMimeDecode::TriggerPartEnd() {
  if (OnPartEnd) OnPartEnd(*this);
}
void TMimeDecode::TriggerMessageEnd() {
  if (OnMessageEnd) OnMessageEnd(*this);
}

}  // namespace pp::net
