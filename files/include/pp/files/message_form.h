#pragma once
// The refused-lines window: caption "Message", the memo DisplayMemo with one
// refused line per row, and the buttons OK and Abort, which both only close
// it. A model: the Qt window sets onShowModal to show it as a modal dialog and
// to return when it closes; without that hook ShowModal returns at once, as
// if OK was pressed (headless runs and the command-line tool).

#include <functional>
#include <string>
#include <vector>

#include "pp/platform/controls.h"

namespace pp::files {

struct Memo {
  std::vector<std::string> Lines;
  void Clear() { Lines.clear(); }
};

enum class ModalResult { None, Ok, Abort };

class TMessageForm {
 public:
  std::string Caption = "Message";
  Memo DisplayMemo;
  Button OKButton{"OK"};
  Button AbortButton{"Abort"};
  bool Visible = false;
  ModalResult Result = ModalResult::None;

  std::function<void(TMessageForm&)> onShowModal;

  // Shows the window and returns when it is closed.
  ModalResult ShowModal() {
    Result = ModalResult::None;
    Visible = true;
    ++shownCount;
    if (onShowModal) onShowModal(*this);
    if (Result == ModalResult::None) Result = ModalResult::Ok;
    Visible = false;
    return Result;
  }
  void OKButtonClick() { close(ModalResult::Ok); }
  void AbortButtonClick() { close(ModalResult::Abort); }

  int shownCount = 0;

 private:
  void close(ModalResult r) {
    Result = r;
    Visible = false;
  }
};

}  // namespace pp::files
