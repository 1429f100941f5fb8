// The channel file as it comes from disk: any bytes, split into lines and fields, read
// over the start-up table, written back and read again; a file over the line bound is
// refused.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "reservation/channel_file.h"

namespace {

// Lines follow each other with exactly one line end between them, and at most one
// after the last, so no byte of the file is lost or read twice.
bool IsOneLineEnd(std::string_view gap) {
  return gap == "\r\n" || gap == "\r" || gap == "\n";
}

void CheckLinesCoverInput(std::string_view bytes, const std::vector<std::string_view>& lines) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto start = static_cast<std::size_t>(lines[i].data() - bytes.data());
    FUZZ_CHECK(start >= at && start + lines[i].size() <= bytes.size());
    FUZZ_CHECK(!fuzz::HasLineBreak(lines[i]));
    FUZZ_CHECK(i == 0 ? start == 0 : IsOneLineEnd(bytes.substr(at, start - at)));
    at = start + lines[i].size();
  }
  FUZZ_CHECK(at == bytes.size() || IsOneLineEnd(bytes.substr(at)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const auto lines = SplitChannelFileLines(bytes);
  CheckLinesCoverInput(bytes, lines);
  for (const auto line : lines) {
    for (const auto& field : SplitChannelLineFields(line)) {
      FUZZ_CHECK(!fuzz::HasLineBreak(field));
    }
  }

  const auto content = ApplyChannelFileText(bytes, TChannelTable());
  FUZZ_CHECK(content.Table.Rows.size() == lines.size());
  FUZZ_CHECK(content.Entries.size() <= lines.size());

  // What the program writes back must read as the same table, every row usable.
  const auto reread = ApplyChannelFileText(ChannelFileText(content.Table), TChannelTable());
  FUZZ_CHECK(reread.Table == content.Table);
  FUZZ_CHECK(reread.Entries.size() == content.Table.Rows.size());

  // The same bytes through the file: a real read of a real file.
  const std::string& path = fuzz::ScratchPath("kestrune.ch");
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    const bool written = std::fwrite(data, 1, size, f) == size;
    FUZZ_CHECK(std::fclose(f) == 0 && written);
    // A file of more lines than the bound is refused whole; any other reads as the bytes.
    const auto loaded = LoadChannelFile(path);
    if (lines.size() > kMaxChannelFileLines) {
      FUZZ_CHECK(!loaded.Ok && !loaded.Message.empty());
    } else {
      FUZZ_CHECK(loaded.Ok && loaded.FileFound);
      FUZZ_CHECK(loaded.Table == content.Table && loaded.Entries == content.Entries);
    }
    std::remove(path.c_str());
  }
  // No file: the list entries' channels go into the cells, nothing else changes.
  const auto kept = LoadChannelFile(path, content.Table, content.Entries);
  FUZZ_CHECK(kept.Ok && !kept.FileFound);
  FUZZ_CHECK(kept.Table.Rows.size() == content.Table.Rows.size());
  FUZZ_CHECK(kept.Entries == content.Entries);
  return 0;
}
