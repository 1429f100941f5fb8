// Dialogs for window tests that expect no box: every text shown is kept for the
// failure message, questions are answered No (Discard for unsaved edits), and no
// list or file is chosen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace testsupport {

class QuietDialogs final : public TDialogs {
 public:
  void ShowError(const std::string& text) override { shown.push_back(text); }
  void ShowInformation(const std::string& text) override { shown.push_back(text); }
  TAnswer Confirm(const std::string& text) override {
    shown.push_back(text);
    return TAnswer::No;
  }
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  TSaveAnswer AskSave(const std::string& text) override {
    shown.push_back(text);
    return TSaveAnswer::Discard;
  }
  std::optional<std::size_t> ChooseFromList(const std::string&, const std::string& text,
                                            const std::vector<std::string>&, std::size_t) override {
    shown.push_back(text);
    return std::nullopt;
  }
  std::optional<std::string> ChooseProgramFile() override { return std::nullopt; }

  std::vector<std::string> shown;
};

}  // namespace testsupport
