// A table as the grid can hold it (any cell bytes), written as the channel file and
// read back: every cell returns as it was, CR and LF as blanks.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "reservation/channel_file.h"

namespace {

std::string AsWritten(std::string cell) {
  std::replace(cell.begin(), cell.end(), '\r', ' ');
  std::replace(cell.begin(), cell.end(), '\n', ' ');
  return cell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TChannelTable table(std::vector<TChannelRow>(in.ConsumeIntegralInRange<std::size_t>(0, 80)));
  TChannelTable expected = table;
  for (std::size_t i = 0; i < table.Rows.size() && in.remaining_bytes() > 0; ++i) {
    auto& row = table.Rows[i];
    row.Channel = in.ConsumeRandomLengthString(24);
    row.Name = in.ConsumeRandomLengthString(24);
    row.Code = in.ConsumeRandomLengthString(24);
    expected.Rows[i] = {AsWritten(row.Channel), AsWritten(row.Name), AsWritten(row.Code)};
  }

  const std::string text = ChannelFileText(table);
  FUZZ_CHECK(SplitChannelFileLines(text).size() == table.Rows.size());
  const auto reread = ApplyChannelFileText(text, TChannelTable());
  FUZZ_CHECK(reread.Table == expected);
  FUZZ_CHECK(reread.Entries.size() == expected.Rows.size());
  for (std::size_t i = 0; i < expected.Rows.size(); ++i) {
    FUZZ_CHECK(reread.Entries[i] == expected.Rows[i].Channel + ":" + expected.Rows[i].Name);
  }
  return 0;
}
