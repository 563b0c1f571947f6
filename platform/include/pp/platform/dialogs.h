#pragma once
// Modal dialogs, message boxes and sound as interfaces: the Qt program shows
// real ones, headless runs and tests use HeadlessDialogs, which records what
// was asked and answers from a script.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pp/platform/controls.h"

namespace pp {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual MsgResult messageBox(const std::string& text, const std::string& title, MsgIcon icon,
                               MsgButtons buttons) = 0;
  // Text-input dialog; nullopt when cancelled.
  virtual std::optional<std::string> inputQuery(const std::string& title, const std::string& prompt,
                                                const std::string& initial) = 0;
  // filter in the window's form "Description|*.ext"; nullopt when cancelled.
  virtual std::optional<std::string> openFileName(const std::string& filter, const std::string& initial) = 0;
  virtual std::optional<std::string> saveFileName(const std::string& filter, const std::string& initial) = 0;
  virtual std::optional<Color> chooseColor(Color initial) = 0;
  // A text-input dialog for a secret: the typed text is not shown.
  virtual std::optional<std::string> passwordQuery(const std::string& title, const std::string& prompt) {
    return inputQuery(title, prompt, {});
  }
  // Plays a sound file without waiting for it; a missing file plays a
  // built-in sound.
  virtual void playSound(const std::string& path) = 0;
  // A desktop notification; nothing happens where there is no desktop.
  virtual void showNotification(const std::string& title, const std::string& body) {
    (void)title;
    (void)body;
  }

  // Shows the text of an exception that reached the event loop.
  void showException(const std::string& what, const std::string& appTitle);
};

// Text of an exception as the error box shows it: a full stop is added when
// the last character sorts after ".".
std::string exceptionMessageText(const std::string& what);

class HeadlessDialogs final : public Dialogs {
 public:
  struct Message {
    std::string text, title;
    MsgIcon icon;
    MsgButtons buttons;
  };
  std::vector<Message> messages;
  std::vector<std::string> sounds;
  std::vector<std::string> prompts;  // of the text-input dialogs, in order
  struct Notification {
    std::string title, body;
  };
  std::vector<Notification> notifications;

  // Answers handed out in order; defaults when a queue is empty.
  std::deque<MsgResult> messageAnswers;
  // Runs while a message box is open, as a modal dialog turns the event loop.
  std::function<void()> whileMessageShown;
  std::deque<std::optional<std::string>> inputAnswers;
  std::deque<std::optional<std::string>> fileAnswers;
  std::deque<std::optional<Color>> colorAnswers;

  MsgResult messageBox(const std::string& text, const std::string& title, MsgIcon icon,
                       MsgButtons buttons) override;
  std::optional<std::string> inputQuery(const std::string& title, const std::string& prompt,
                                        const std::string& initial) override;
  std::optional<std::string> openFileName(const std::string& filter, const std::string& initial) override;
  std::optional<std::string> saveFileName(const std::string& filter, const std::string& initial) override;
  std::optional<Color> chooseColor(Color initial) override;
  void playSound(const std::string& path) override;
  void showNotification(const std::string& title, const std::string& body) override;
};

}  // namespace pp
