// The composed message with attachments: the attachment file reader and
// TSmtpCli's multipart body.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "pp/net/base64.h"
#include "pp/net/SmtpProt.h"
#include "pp/platform/text.h"
#include "smtp_text.h"

namespace pp::net {

using smtp::cut;
using smtp::quotedParam;

// ---------------------------------------------------------------------------
// Attachment file

void TCustomSmtpClient::OpenAttachmentFile(const std::string& path) {
  CloseAttachmentFile();
  attachment_ = std::fopen(path.c_str(), "rb");
  if (!attachment_) {
    const int err = errno;
    throw SmtpException("Cannot open attachment '" + path + "': " + std::strerror(err));
  }
  attachmentPath_ = path;
  std::setvbuf(attachment_, nullptr, _IOFBF, 1 << 16);
}

bool TCustomSmtpClient::ReadEncodedLine(std::string& line) {
  line.clear();
  if (!attachment_) throw SmtpException("Cannot read attachment: no file open");
  char buf[kBase64LineBytes];
  const std::size_t n = std::fread(buf, 1, sizeof buf, attachment_);
  if (std::ferror(attachment_)) throw SmtpException("Cannot read attachment '" + attachmentPath_ + "'");
  base64EncodeAppend(std::string_view(buf, n), line);
  if (n < sizeof buf) return false;
  // A full group of 45 bytes: more follows exactly when the end is not here.
  const int c = std::fgetc(attachment_);
  if (c == EOF) {
    if (std::ferror(attachment_)) throw SmtpException("Cannot read attachment '" + attachmentPath_ + "'");
    return false;
  }
  std::ungetc(c, attachment_);
  return true;
}

void TCustomSmtpClient::CloseAttachmentFile() {
  if (attachment_) std::fclose(attachment_);
  attachment_ = nullptr;
}

// ---------------------------------------------------------------------------
// TSmtpCli

TSmtpCli::~TSmtpCli() = default;

void TSmtpCli::OpenAttachmentFile(const std::string& path) {
  CloseAttachmentFile();
  if (const auto it = AttachmentBytes.find(path); it != AttachmentBytes.end()) {
    heldBytes_ = &it->second;
    heldAt_ = 0;
    return;
  }
  TCustomSmtpClient::OpenAttachmentFile(path);
}

bool TSmtpCli::ReadEncodedLine(std::string& line) {
  if (!heldBytes_) return TCustomSmtpClient::ReadEncodedLine(line);
  line.clear();
  const std::string_view rest = std::string_view(*heldBytes_).substr(heldAt_);
  const std::size_t n = std::min<std::size_t>(rest.size(), kBase64LineBytes);
  base64EncodeAppend(rest.substr(0, n), line);
  heldAt_ += n;
  return heldAt_ < heldBytes_->size();
}

void TSmtpCli::CloseAttachmentFile() {
  heldBytes_ = nullptr;
  heldAt_ = 0;
  TCustomSmtpClient::CloseAttachmentFile();
}

void TSmtpCli::SetEmailFiles(const std::vector<std::string>& files) {
  emailFiles_.clear();
  for (const auto& entry : files) {
    std::string path = trimmed(entry);
    if (path.empty()) continue;
    if (AttachmentBytes.count(path)) {
      emailFiles_.push_back(std::move(path));
      continue;
    }
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st))
      throw SmtpException("File not found '" + path + "'");
    emailFiles_.push_back(std::move(path));
  }
}

void TSmtpCli::TriggerAttachContentType(int fileNumber, std::string& fileName, std::string& contentType) {
  if (OnAttachContentType) OnAttachContentType(*this, fileNumber, fileName, contentType);
}

void TSmtpCli::TriggerAttachHeader(int fileNumber, const std::string& fileName, std::vector<std::string>& hdrLines) {
  if (OnAttachHeader) OnAttachHeader(*this, fileNumber, fileName, hdrLines);
}

void TSmtpCli::Data() {
  checkReady();
  checkConnected();
  SampleDataTime();
  askingOwner_ = true;
  fileIndex_ = 0;
  ownerLine_ = 0;
  attachmentOpen_ = false;
  CloseAttachmentFile();
  bodyQueue_.clear();
  if (!emailFiles_.empty()) {
    boundary_ = SmtpMultipartBoundary(DataTime());
    bodyQueue_.emplace_back("This is a multipart MIME message.");
    bodyQueue_.emplace_back();
    bodyQueue_.push_back("--" + boundary_);
    bodyQueue_.push_back(std::string("Content-Type: ") +
                         (ContentType == TSmtpContentType::smtpPlainText ? "text/plain" : "text/html") +
                         "; charset=\"" + SmtpOneLine(CharSet) + "\"");
    // The text in quoted-printable: 7-bit on the wire whatever the player
    // typed, and still readable as it stands.
    bodyQueue_.emplace_back("Content-Transfer-Encoding: quoted-printable");
    bodyQueue_.emplace_back();
  } else {
    boundary_.clear();
  }
  for (const auto& l : MailMessage) bodyQueue_.push_back(l);
  StartData();
}

void TSmtpCli::TriggerHeaderLine(std::string& line, int size) {
  if (!boundary_.empty() && asciiUpper(std::string_view(line).substr(0, 13)) == "CONTENT-TYPE:") {
    line = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary_ + "\"";
  }
  TCustomSmtpClient::TriggerHeaderLine(line, size);
}

void TSmtpCli::TriggerGetData(int /*lineNum*/, std::string& msgLine, int maxLen, bool& more) {
  if (!bodyQueue_.empty()) {
    const std::size_t max = static_cast<std::size_t>(std::clamp(maxLen, 0, kMaxMessageLine));
    msgLine = cut(std::move(bodyQueue_.front()), max);
    bodyQueue_.pop_front();
    more = true;
    return;
  }
  if (askingOwner_) {
    ++ownerLine_;
    more = true;
    if (OnGetData) {
      const auto alive = AliveToken();
      OnGetData(*this, ownerLine_, msgLine, maxLen, more);
      if (alive.gone()) return;
    } else {
      more = false;
    }
    if (more) {
      if (!emailFiles_.empty()) {
        // The pieces after the first come next, before the owner is asked again.
        std::vector<std::string> pieces =
            SmtpQuotedPrintable(SmtpEncodeText(cut(std::move(msgLine), kMaxMessageLine), CharSet));
        msgLine = std::move(pieces.front());
        for (std::size_t i = 1; i < pieces.size(); ++i) bodyQueue_.push_back(std::move(pieces[i]));
      }
      return;
    }
    askingOwner_ = false;
    msgLine.clear();
  }
  if (attachmentOpen_) {
    const bool hasMore = ReadEncodedLine(msgLine);
    if (!hasMore) {
      CloseAttachmentFile();
      attachmentOpen_ = false;
      ++fileIndex_;
      if (fileIndex_ >= emailFiles_.size()) {
        bodyQueue_.emplace_back();
        bodyQueue_.push_back("--" + boundary_ + "--");
      }
    }
    more = true;
    return;
  }
  if (fileIndex_ < emailFiles_.size()) {
    const std::string& path = emailFiles_[fileIndex_];
    msgLine.clear();  // the empty line that begins the part
    OpenAttachmentFile(path);
    const std::string ownName = std::filesystem::path(path).filename().string();
    std::string name = ownName;
    std::string contentType = "application/octet-stream";
    const int number = static_cast<int>(fileIndex_);
    const auto alive = AliveToken();
    TriggerAttachContentType(number, name, contentType);
    if (alive.gone()) return;
    std::vector<std::string> part;
    part.push_back("--" + boundary_);
    part.push_back("Content-Type: " + SmtpOneLine(contentType) + ";");
    part.push_back("\tname=" + quotedParam(name));
    part.emplace_back("Content-Transfer-Encoding: base64");
    part.emplace_back("Content-Disposition: attachment;");
    part.push_back("\tfilename=" + quotedParam(ownName));
    TriggerAttachHeader(number, name, part);
    if (alive.gone()) return;
    for (auto& l : part) bodyQueue_.push_back(std::move(l));
    bodyQueue_.emplace_back();
    attachmentOpen_ = true;
    more = true;
    return;
  }
  more = false;
}

}  // namespace pp::net
