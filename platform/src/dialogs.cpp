#include "pp/platform/dialogs.h"

namespace pp {

std::string exceptionMessageText(const std::string& what) {
  if (!what.empty() && static_cast<unsigned char>(what.back()) > '.') return what + ".";
  return what;
}

void Dialogs::showException(const std::string& what, const std::string& appTitle) {
  messageBox(exceptionMessageText(what), appTitle, MsgIcon::Error, MsgButtons::Ok);
}

MsgResult HeadlessDialogs::messageBox(const std::string& text, const std::string& title, MsgIcon icon,
                                      MsgButtons buttons) {
  messages.push_back({text, title, icon, buttons});
  if (whileMessageShown) whileMessageShown();
  if (!messageAnswers.empty()) {
    auto r = messageAnswers.front();
    messageAnswers.pop_front();
    return r;
  }
  return buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel ? MsgResult::Ok : MsgResult::Yes;
}

namespace {
template <class T>
std::optional<T> take(std::deque<std::optional<T>>& q) {
  if (q.empty()) return std::nullopt;
  auto r = q.front();
  q.pop_front();
  return r;
}
}  // namespace

std::optional<std::string> HeadlessDialogs::inputQuery(const std::string&, const std::string& prompt,
                                                       const std::string&) {
  prompts.push_back(prompt);
  return take(inputAnswers);
}
std::optional<std::string> HeadlessDialogs::openFileName(const std::string&, const std::string&) {
  return take(fileAnswers);
}
std::optional<std::string> HeadlessDialogs::saveFileName(const std::string&, const std::string&) {
  return take(fileAnswers);
}
std::optional<Color> HeadlessDialogs::chooseColor(Color) { return take(colorAnswers); }
void HeadlessDialogs::playSound(const std::string& path) { sounds.push_back(path); }
void HeadlessDialogs::showNotification(const std::string& title, const std::string& body) {
  notifications.push_back({title, body});
}

}  // namespace pp
