// The channel code table: channel, channel name and ON TV channel code per row, in
// the order the user keeps them. Lookups take the first matching row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TChannelRow {
  std::string Channel;  // as the reservation commands send it ("1", "BS1", "L1")
  std::string Name;     // shown to the user only
  std::string Code;     // ON TV channel code, sent after "SC"
  friend bool operator==(const TChannelRow&, const TChannelRow&) = default;
};

struct TChannelTable {
  // Before any file is read the grid shows this many empty data rows.
  static constexpr std::size_t kInitialRowCount = 75;

  TChannelTable() : Rows(kInitialRowCount) {}
  explicit TChannelTable(std::vector<TChannelRow> rows) : Rows(std::move(rows)) {}

  // Data rows only (no header row); Rows[0] is the grid's first data row.
  std::vector<TChannelRow> Rows;

  // The first row whose channel cell equals `channel` byte for byte, or null.
  const TChannelRow* FindChannel(std::string_view channel) const;

  friend bool operator==(const TChannelTable&, const TChannelTable&) = default;
};

// The 75 entries of both channel lists before a file is read: "1".."64", "BS1".."BS15"
// (odd numbers), "L1", "L2" and "L3 " (with its trailing blank, which the command keeps).
const std::vector<std::string>& BuiltInChannelEntries();

// The channel of a list entry: the text before its first ':', or the whole entry.
std::string_view ChannelOfItem(std::string_view item);
