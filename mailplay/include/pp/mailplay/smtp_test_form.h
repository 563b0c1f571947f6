#pragma once
// The send window "Kalvorins SMTP-Email-Client" as a model: its controls, its
// settings file, and the glue that walks its SMTP client through the open
// request, the mail request and QUIT, each started from the previous
// request's completion. The Qt window shows this object and forwards events.
//
// A send that fails keeps the window open with the server's reply in the log
// and a German status line, so the player can mend the settings and press
// "Senden" again; the window closes by itself only after the server has
// accepted the mail.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pp/files/message_form.h"
#include "pp/mailplay/mail_account.h"
#include "pp/mailplay/mail_offers.h"
#include "pp/net/SmtpProt.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"

namespace pp::mailplay {

// The send window's settings file: read at the first showing; the server
// settings are written back after a send or a connection test that worked.
inline constexpr const char* kSendIniName = "partiepost.ini";

using files::Memo;
using files::ModalResult;

// What became of the window's last "Senden".
enum class SendState {
  Idle,     // nothing sent yet
  Sending,  // the SMTP dialogue runs
  Sent,     // the server accepted the mail
  Failed,   // connection, login or mail refused; StatusLabel says which
};

class TSmtpTestForm {
 public:
  static constexpr int kDesignWidth = 621;
  static constexpr int kDesignHeight = 392;
  // The log is emptied when a protocol line finds more lines than this.
  static constexpr std::size_t kMaxLogLines = 100;
  // Longest "Email.txt" or "EAnhang.txt" that is read.
  static constexpr std::size_t kMaxTextFile = 1u << 20;
  // A send the server has not finished by then is given up.
  static constexpr int kSendTimeoutMs = 60000;

  // The settings file "partiepost.ini" in the configuration folder.
  static std::string defaultIniPath();

  TSmtpTestForm(EventLoop& loop, Dialogs& dialogs, std::string iniPath = defaultIniPath());
  TSmtpTestForm(const TSmtpTestForm&) = delete;
  TSmtpTestForm& operator=(const TSmtpTestForm&) = delete;
  ~TSmtpTestForm();

  // --- window --------------------------------------------------------------
  std::string Caption = "Kalvorins SMTP-Email-Client";
  int Left = 0, Top = 0, Width = kDesignWidth, Height = kDesignHeight;
  // The screen the window is centred on; the Qt window sets it before showing.
  int ScreenWidth = 1024, ScreenHeight = 768;
  bool Visible = false;
  ModalResult Result = ModalResult::None;

  // --- controls --------------------------------------------------------------
  Edit HostEdit, PortEdit, UserName, PWDEdit;
  ComboBox smtpAuth{{"smtpAuthCramMD5", "smtpAuthLogin", "smtpAuthNone", "smtpAuthPlain"}, "smtpAuthNone"};
  // "keine", "STARTTLS", "SSL/TLS" (settings key "Security").
  ComboBox Verschluesselung = securityBox();
  // Provider presets: choosing one fills host, port and security.
  ComboBox Anbieter;
  // An extra trusted CA file (settings key "CAFile"); empty: the system's only.
  std::string CaFile;
  Button VerbindungTesten{"Verbindung testen"};
  Edit FromEdit, ToEdit, SubjectEdit;
  Memo MsgMemo, FileAttachMemo, DisplayMemo;
  // Attachments whose bytes were taken when the mail was composed, by their
  // line in FileAttachMemo: they go out as taken, whatever writes the file
  // while the window is open (a receipt, from the timer).
  std::map<std::string, std::string> AttachmentBytes;
  bool MsgMemoFocused = false;
  // Fields of the program's own that go into the header after the usual
  // ones (the game's id, threading, offers), folded: a mail program shows a
  // game's mails as one thread, a plain one ignores them.
  std::vector<HeaderField> ExtraHeaders;
  Button SpeedButton1{""};
  Button Senden{"Senden"}, AbortButton{"Abbruch"}, BitBtn1{"Beenden"};
  Label StatusLabel;  // what the last "Senden" came to
  SendState sendState() const { return state_; }

  net::TSmtpCli SmtpCli;
  // Bounds a send (and the QUIT after a failed one) against a server that
  // stops answering.
  Timer SendTimer;
  void SendTimerTimer();
  std::string IniFileName;
  bool SettingsLoaded = false;

  // --- handlers ----------------------------------------------------------------
  void FormCreate();
  void FormShow();
  void SendenClick();
  void SmtpClientRequestDone(net::TSmtpRequest rqType, std::uint16_t error);
  void SmtpCliDisplay(const std::string& msg);
  void SmtpClientGetData(int lineNum, std::string& msgLine, int maxLen, bool& more);
  void BitBtn1Click();  // "Beenden"
  void AbortButtonClick();
  void SpeedButton1Click();
  void VerschluesselungChange();
  void AnbieterChange();
  // Connects, encrypts and logs in as "Senden" would, then quits: sends
  // nothing. StatusLabel gets one line of what worked and what failed.
  void VerbindungTestenClick();
  bool testing() const { return testing_; }

  // --- showing -----------------------------------------------------------------
  // Shows the window without waiting (its first showing loads the settings).
  void Show();
  void Hide() { Visible = false; }
  // Shows the window modally: runs onShowModal, which returns when the
  // window has closed (the Qt dialog's exec, or a test's script). Without it
  // the window counts as closed at once.
  ModalResult ShowModal();
  std::function<void(TSmtpTestForm&)> onShowModal;
  // Closes the window with a result; onClose lets a shown dialog end.
  void Close(ModalResult r = ModalResult::Ok);
  std::function<void()> onClose;

  // Runs after every change an event made, so a shown window can redraw.
  std::function<void()> onChange;

 private:
  void changed() {
    if (onChange) onChange();
  }
  void fillClient();
  void chooseAuth(net::TSmtpAuthType fallback);
  void failed(const std::string& what, std::uint16_t error);
  std::string account() const;
  // The password for the login: the field, else the keyring, else asked
  // (once per run); false when there is none or the player would not send
  // it unencrypted.
  bool readyToLogIn();
  // What "Senden" and "Verbindung testen" start from: a ready connection
  // from before goes, the client takes the fields; readyToLogIn's answer.
  bool prepareSession();
  // Starts the open request with the send timer running.
  void openConnection(const std::string& status);
  void testDone(net::TSmtpRequest rqType, std::uint16_t error);
  void loadTextFile(const std::string& path, Memo& memo);
  // Host, port, login, security and provider into the settings file, the
  // password into the keyring.
  void saveSettings();

  Dialogs& dialogs_;
  SendState state_ = SendState::Idle;
  bool quitting_ = false;  // a QUIT after a failure is still under way
  bool timedOut_ = false;  // the running send was given up by SendTimer
  bool testing_ = false;   // "Verbindung testen" runs
  LifeToken life_;
};

}  // namespace pp::mailplay
