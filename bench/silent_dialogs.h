// Dialogs for the benchmarks: nothing is shown; a confirmation gets the answer
// the benchmark asks for.
#pragma once

#include <string>

#include "app/dialogs.h"

namespace bench {

class SilentDialogs : public TDialogs {
 public:
  explicit SilentDialogs(TAnswer confirm = TAnswer::No) : confirm_(confirm) {}
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  TAnswer Confirm(const std::string&) override { return confirm_; }
  void ShowMessage(const std::string&) override {}
  TSaveAnswer AskSave(const std::string&) override { return TSaveAnswer::Cancel; }

 private:
  TAnswer confirm_;
};

}  // namespace bench
