// Dialogs for the benchmarks: nothing is shown; a confirmation gets the answer
// the benchmark asks for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace bench {

// Stands in for every dialog so a benchmark needs no user: each display call returns at once, and
// each question gets a fixed answer.
class SilentDialogs : public TDialogs {
 public:
  // Confirm returns this answer on every call; startup_main and window_bench keep the default No,
  // while send_bench passes Yes.
  explicit SilentDialogs(TAnswer confirm = TAnswer::No) : confirm_(confirm) {}
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  TAnswer Confirm(const std::string&) override { return confirm_; }
  void ShowMessage(const std::string&) override {}
  // Save prompts are always cancelled, and list and program-file choices always come back empty,
  // as if dismissed.
  TSaveAnswer AskSave(const std::string&) override { return TSaveAnswer::Cancel; }
  std::optional<std::size_t> ChooseFromList(const std::string&, const std::string&,
                                            const std::vector<std::string>&, std::size_t) override {
    return std::nullopt;
  }
  std::optional<std::string> ChooseProgramFile() override { return std::nullopt; }

 private:
  TAnswer confirm_;
};

}  // namespace bench
