// The receive window's "Get All": every mail on the server saved as
// "Msg <id>.txt" into MsgPath, nothing deleted.

#include <sys/stat.h>

#include "pp/mailplay/receive_window.h"
#include "pp/platform/file_io.h"
#include "pp/platform/ini_file.h"
#include "receive_window_parts.h"

namespace pp::mailplay {

namespace {

using Rq = net::TPop3Request;
// Get All keeps a mail in memory until it is written whole.
constexpr std::size_t kMaxSavedMail = 64u << 20;

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

const char* phaseName(GetAllPhase p) {
  switch (p) {
    case GetAllPhase::Stat: return "Stat";
    case GetAllPhase::Uidl: return "Uidl";
    case GetAllPhase::Retr: return "Retr";
  }
  return "?";
}

}  // namespace

void TPOP3ExcercizerForm::setGetAllState(GetAllPhase p) {
  GetAllState = static_cast<int>(p);
  log("Get All: " + std::string(phaseName(p)));
}

void TPOP3ExcercizerForm::GetAllButtonClick() {
  IniFile ini(iniPath_);
  msgPath_ = ini.readString(detail::kSection, "MsgPath", "");
  if (!msgPath_.empty() && msgPath_.back() != '/') msgPath_ += '/';
  setGetAllState(GetAllPhase::Stat);
  getAllBytes_.clear();
  auto& c = POP3Client;
  c.OnRequestDone = [this](net::TCustomPop3Cli&, Rq, std::uint16_t error) {
    try {
      getAllStep(error);
    } catch (const std::exception& e) {
      getAllBytes_.clear();
      log(std::string("Error: ") + e.what());
    }
    if (onChange) onChange();
  };
  c.OnMessageBegin = {};
  c.OnMessageEnd = {};
  c.OnMessageLine = [this](net::TCustomPop3Cli& cli) {
    if (getAllOverflow_) return;
    if (getAllBytes_.size() + cli.LastResponse().size() + 2 > kMaxSavedMail) {
      getAllOverflow_ = true;
      return;
    }
    getAllBytes_ += cli.LastResponse();
    getAllBytes_ += "\r\n";
  };
  c.Stat();
}

void TPOP3ExcercizerForm::getAllStep(std::uint16_t error) {
  auto& c = POP3Client;
  if (error != 0) {
    getAllBytes_.clear();
    log("Error " + c.ErrorMessage());
    return;
  }
  switch (static_cast<GetAllPhase>(GetAllState)) {
    case GetAllPhase::Stat:
      if (c.MsgCount() >= 1) {
        c.MsgNum = 1;
        setGetAllState(GetAllPhase::Uidl);
        c.Uidl();
      } else {
        log("No message to download.");
      }
      return;
    case GetAllPhase::Uidl: {
      const std::string id = idFileNamePart(c.MsgUidl());
      if (id.empty()) {
        log("Message " + std::to_string(c.MsgNum) + ": the server gave no usable id, skipped");
        break;
      }
      getAllName_ = msgPath_ + "Msg " + id + ".txt";
      if (fileExists(getAllName_)) {
        log("Message " + std::to_string(c.MsgNum) + " already here");
        break;
      }
      log("Message " + std::to_string(c.MsgNum));
      getAllBytes_.clear();
      getAllOverflow_ = false;
      setGetAllState(GetAllPhase::Retr);
      c.Retr();
      return;
    }
    case GetAllPhase::Retr: {
      setGetAllState(GetAllPhase::Uidl);
      if (getAllOverflow_) {
        log("Error: message " + std::to_string(c.MsgNum) + " is too large to be saved");
      } else if (FileResult w = writeFileAtomic(getAllName_, getAllBytes_); !w.ok) {
        log("Error: " + getAllName_ + ": " + w.error);
      }
      getAllBytes_.clear();
      break;
    }
    default:
      log("Invalid state");
      return;
  }
  if (c.MsgNum < c.MsgCount()) {
    c.MsgNum = c.MsgNum + 1;
    setGetAllState(GetAllPhase::Uidl);
    c.Uidl();
  } else {
    log("Finished");
  }
}

}  // namespace pp::mailplay
