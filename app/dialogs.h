// The modal boxes the window shows. Every box goes through this one interface,
// so the tests can answer them and read what they said; the program shows
// QMessageBox. Texts are CP932, as everywhere inside the program.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDialogs {
 public:
  enum class TAnswer { Yes, No, Closed };  // Closed: the box was shut without an answer

  virtual ~TDialogs() = default;

  // Caption "エラー", error icon, one button "OK".
  virtual void ShowError(const std::string& text) = 0;
  // Information icon, one button OK (the version box).
  virtual void ShowInformation(const std::string& text) = 0;
  // Question with the buttons Yes and No. Closed (Escape, the close button) is no
  // Yes: whoever asks whether to act does not act on it.
  virtual TAnswer Confirm(const std::string& text) = 0;
  // A plain box without an icon, one button OK.
  virtual void ShowMessage(const std::string& text) = 0;

  // The same boxes with technical words (a server's reply, the system's or the TLS
  // library's words) kept out of the text the user reads, behind the box's details.
  // Boxes that have no details show them on a line of their own.
  virtual void ShowError(const std::string& text, const std::string& detail) {
    ShowError(detail.empty() ? text : text + "\n" + detail);
  }
  virtual void ShowMessage(const std::string& text, const std::string& detail) {
    ShowMessage(detail.empty() ? text : text + "\n" + detail);
  }

  // Unsaved changes: save them, discard them, or stay (Cancel, also when the box is
  // closed without an answer).
  enum class TSaveAnswer { Save, Discard, Cancel };
  virtual TSaveAnswer AskSave(const std::string& text) = 0;

  // A list to pick one entry from (the programs of a file, the channels): the position
  // chosen, or std::nullopt when the user cancelled. `offered` is selected at first.
  virtual std::optional<std::size_t> ChooseFromList(const std::string& caption,
                                                    const std::string& text,
                                                    const std::vector<std::string>& items,
                                                    std::size_t offered) = 0;
  // The program file to open: its path (the file system's bytes), or std::nullopt when
  // the user cancelled.
  virtual std::optional<std::string> ChooseProgramFile() = 0;
};

// The boxes the user sees: QMessageBox over the active window.
std::unique_ptr<TDialogs> MakeMessageBoxDialogs();
