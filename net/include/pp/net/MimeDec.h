#pragma once
// A line-driven decoder for stored mail messages. It reads a message, splits
// it into lines, parses the message header and each part's header, finds the
// part boundaries (nested ones too), decodes each body by its transfer
// encoding (base64, quoted-printable, x-uuencode or none), recognises
// uuencoded blocks embedded in plain text and hands every piece of decoded
// data out through events. It builds no tree and writes no files.
//
// Decoding is synchronous: every event fires inside DecodeFile/DecodeStream.
// The recorded fields below are meant to be read from inside the events;
// header texts are handed out as UTF-8 (bytes that are no UTF-8 are read as
// Windows-1252), decoded data as the raw bytes.
//
// How odd input is treated:
// - base64: line breaks carry no meaning, so a group of four that a line
//   leaves incomplete continues on the next line; a group holding "=" ends
//   at once, and what is left at the end of a body counts as padded. Every
//   character outside the alphabet (blanks inside a line, codes of 128 and
//   above) is skipped, as RFC 2045 asks.
// - quoted-printable: blanks at the end of an encoded line are dropped, and
//   an "=" followed only by blanks is a soft break (RFC 2045).
// - Parameters (name, filename, charset, boundary) are read by RFC 2045 and
//   2183: a token value ends at ";", a quoted one at its closing quote; RFC
//   2231 sections and character sets and RFC 2047 words in file names are
//   decoded.
// - A part of type message/rfc822 (a forwarded mail) is read on as the
//   header and parts of that mail, so its attachments are parts too.
// - uuencode: a line shorter than its count character announces reads its
//   missing characters as blanks (value 0), which restores lines whose
//   trailing blanks were stripped; exactly the announced count is handed out.
// - quoted-printable and every other decoding write into a buffer of their
//   own, so a line never spills into the next one.
// - A boundary line inside a part header ends that part, so a part whose
//   header is not followed by an empty line cannot swallow the next part.
// - Hostile input is decoded with bounded memory and linear time: a line
//   longer than kMaxLineLength is handed out in pieces that join without an
//   added line break (base64 and quoted-printable escapes stay whole across
//   the cut); a header line, its folds joined, keeps its first
//   kMaxLineLength bytes and drops the rest up to its end, wherever the
//   reads fall; the header list and the list of nested boundaries stop growing
//   at fixed limits, and boundaries are looked up by hash.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pp/net/base64.h"
#include "pp/net/quoted_printable.h"

namespace pp::net {

class TMimeDecode;

using TMimeDecodeNotify = std::function<void(TMimeDecode& sender)>;
// Data points at dataLen decoded bytes, valid only during the call.
using TMimeDecodePartLine =
    std::function<void(TMimeDecode& sender, const char* data, std::size_t dataLen)>;
using TInlineDecodeBegin = std::function<void(TMimeDecode& sender, const std::string& filename)>;
// The decoded bytes of one embedded uuencoded line; line[lineLen] is a zero
// byte, so text users may take line as a C string, binary users take lineLen.
using TInlineDecodeLine =
    std::function<void(TMimeDecode& sender, const char* line, std::size_t lineLen)>;
using TInlineDecodeEnd = std::function<void(TMimeDecode& sender, const std::string& filename)>;

class TMimeDecode {
 public:
  // Lines longer than this are handed to the line processors in pieces.
  static constexpr std::size_t kMaxLineLength = 1 << 20;
  // HeaderLineList keeps lines until they hold this many bytes in total,
  // counting 64 bytes more for each line.
  static constexpr std::size_t kMaxHeaderListBytes = 1 << 20;
  // At most this many distinct nested boundaries are honoured, each at most
  // kMaxBoundaryLength characters (the boundary parameter has 70 at most).
  static constexpr std::size_t kMaxNestedBoundaries = 1000;
  static constexpr std::size_t kMaxBoundaryLength = 998;

  enum class TLineProcessor { lpMessageHeader, lpPreamble, lpPartHeader, lpPartBody, lpSingleBody };

  TMimeDecode() = default;
  virtual ~TMimeDecode() = default;
  TMimeDecode(const TMimeDecode&) = delete;
  TMimeDecode& operator=(const TMimeDecode&) = delete;

  // Opens the file read-only and decodes it. A file that cannot be opened,
  // or is no regular file (a FIFO, a device, a folder), raises
  // std::system_error before any event fires; the open never waits.
  void DecodeFile(const std::string& fileName);
  // Decodes from the stream's current position to its end. An exception from
  // an event handler leaves the call with the working state released. Calling
  // either decode function from inside an event raises std::logic_error.
  void DecodeStream(std::istream& stream);

  // Events, fired in this order for a multipart message: OnHeaderBegin,
  // OnHeaderLine per header line, OnHeaderEnd, OnPartBegin (the text before
  // the first boundary), then per part OnPartHeaderBegin, OnPartHeaderLine...,
  // OnPartHeaderEnd, OnPartBegin, OnPartLine..., OnPartEnd; OnMessageEnd last.
  // OnPartBegin and OnPartEnd always come in pairs: a part whose body is empty
  // fires neither.
  TMimeDecodeNotify OnHeaderBegin;
  TMimeDecodeNotify OnHeaderLine;
  TMimeDecodeNotify OnHeaderEnd;
  TMimeDecodeNotify OnPartHeaderBegin;
  TMimeDecodeNotify OnPartHeaderLine;
  TMimeDecodeNotify OnPartHeaderEnd;
  TMimeDecodeNotify OnPartBegin;
  TMimeDecodePartLine OnPartLine;
  TMimeDecodeNotify OnPartEnd;
  TMimeDecodeNotify OnMessageEnd;
  TInlineDecodeBegin OnInlineDecodeBegin;
  TInlineDecodeLine OnInlineDecodeLine;
  TInlineDecodeEnd OnInlineDecodeEnd;

  // When set, every non-empty piece that reaches OnPartLine is also written
  // to it, right after the event. Not owned.
  std::ostream* OutputStream = nullptr;

  // Message state, cleared at the start of each decoding.
  const std::string& HeaderFrom() const { return headerFrom_; }
  const std::string& HeaderTo() const { return headerTo_; }
  const std::string& HeaderSubject() const { return headerSubject_; }
  const std::string& HeaderDate() const { return headerDate_; }
  const std::string& HeaderMimeVersion() const { return headerMimeVersion_; }
  const std::string& HeaderReturnPath() const { return headerReturnPath_; }
  const std::string& MsgType() const { return msgType_; }
  const std::string& MsgTypeName() const { return msgTypeName_; }
  const std::string& MsgCharset() const { return msgCharset_; }
  // "--" + the boundary parameter in lower case; empty for a single part.
  const std::string& Boundary() const { return boundary_; }
  const std::string& MsgTransferEncoding() const { return msgTransferEncoding_; }
  const std::string& MsgDispositionType() const { return msgDispositionType_; }
  const std::string& MsgAttachmentName() const { return msgAttachmentName_; }
  const std::vector<std::string>& HeaderLineList() const { return headerLineList_; }
  // The line being processed (a header line after unfolding, or a body
  // line before decoding), valid only during the event it fires.
  std::string_view CurrentLine() const { return currentLine_; }

  // Part state, emptied at each boundary (PartIndex counts on, PartCharset
  // keeps its value until set again).
  std::int64_t PartIndex() const { return partIndex_; }
  const std::string& PartType() const { return partType_; }
  const std::string& PartTypeName() const { return partTypeName_; }
  const std::string& PartCharset() const { return partCharset_; }
  const std::string& PartTransferEncoding() const { return partTransferEncoding_; }
  const std::string& PartDispositionType() const { return partDispositionType_; }
  const std::string& PartAttachmentName() const { return partAttachmentName_; }
  const std::string& PartId() const { return partId_; }
  // During OnPartEnd: how many of the last bytes handed out for the part
  // (0 or 2) are the CR LF the decoder gave the line before the boundary
  // that ended it. By RFC 2046 that line break belongs to the boundary, not
  // to the part: whoever wants the part's content byte for byte drops them.
  // 0 for a part that ended with the mail, and for base64 and uuencode.
  std::size_t PartBoundaryBreak() const { return boundaryBreak_; }

  // Working state, for handlers that want to look.
  TLineProcessor LineProcessor() const { return lineProcessor_; }
  bool HeaderMode() const { return headerMode_; }
  const std::vector<std::string>& NestedBoundaries() const { return nestedBoundaries_; }
  const std::string& UuFileName() const { return uuFileName_; }
  bool InlineActive() const { return inlineActive_; }

 protected:
  // The triggers of the events, in this order; each calls its handler.
  virtual void TriggerHeaderBegin();
  virtual void TriggerHeaderLine();
  virtual void TriggerHeaderEnd();
  virtual void TriggerPartHeaderBegin();
  virtual void TriggerPartHeaderLine();
  virtual void TriggerPartHeaderEnd();
  virtual void TriggerPartBegin();
  virtual void TriggerPartLine(const char* data, std::size_t dataLen);
  virtual void TriggerPartEnd();
  virtual void TriggerMessageEnd();

 private:
  void reset();
  void runLoop(std::istream& stream);
  // A line without its line end; continued: a cut piece of a longer line,
  // the next piece follows without a line break in between.
  void processLine(char* line, std::size_t len, bool continued);
  void processMessageHeader(char* line, std::size_t len);
  void processPreamble(char* line, std::size_t len, bool continued);
  void processPartHeader(char* line, std::size_t len, bool continued);
  void processPartBody(char* line, std::size_t len, bool continued);
  void processSingleBody(char* line, std::size_t len, bool continued);
  void parsePartHeaderLine(const char* line, std::size_t len);
  bool isBoundaryLine(const char* line, std::size_t len, bool withClosing);
  void addNestedBoundary(const std::string& value);
  void endPart();
  bool embedsMessage() const;
  void clearPartFields();
  void beginBody();
  void finishBody(bool byBoundary);
  void decodeLine(const std::string& encoding, const char* line, std::size_t len, bool continued);
  void decodeBase64(const char* line, std::size_t len);
  void flushBase64();
  void decodeQuotedPrintable(const char* line, std::size_t len, bool continued);
  void decodeUuLine(const char* line, std::size_t len);
  // Hands a piece out; false when the embedded-uuencode reader took it.
  bool output(const char* data, std::size_t len);
  bool offerInline(const char* data, std::size_t len);

  // Message state.
  std::string headerFrom_, headerTo_, headerSubject_, headerDate_, headerMimeVersion_,
      headerReturnPath_;
  std::string msgType_, msgTypeName_, msgCharset_, boundary_, msgTransferEncoding_,
      msgDispositionType_, msgAttachmentName_;
  std::vector<std::string> headerLineList_;
  std::size_t headerListBytes_ = 0;

  // Part state.
  std::int64_t partIndex_ = 0;
  std::string partType_, partTypeName_, partCharset_, partTransferEncoding_,
      partDispositionType_, partAttachmentName_, partId_;

  // Working state.
  std::string_view currentLine_;
  TLineProcessor lineProcessor_ = TLineProcessor::lpMessageHeader;
  bool headerMode_ = true;
  std::int64_t headerLineCount_ = 0;
  bool partHeaderStarted_ = false;
  bool bodyStarted_ = false;  // data of the current part has begun
  bool partOpen_ = false;     // OnPartBegin fired, OnPartEnd not yet
  std::vector<std::string> nestedBoundaries_;
  std::unordered_set<std::string> nestedSet_;
  std::size_t maxBoundaryLength_ = 0;
  std::string uuFileName_;
  bool inlineActive_ = false;
  bool decoding_ = false;

  Base64Decoder b64_;
  QuotedPrintableDecoder qp_;
  bool lastAddedBreak_ = false;  // the last piece handed out was the line's CR LF
  std::size_t boundaryBreak_ = 0;
  // Decoded bytes of the current line; reused, so the hot path allocates
  // only when a line is longer than any before.
  std::vector<char> out_;
  std::string lower_;
};

}  // namespace pp::net
