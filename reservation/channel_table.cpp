/*
 * Finds a table row by its channel text and builds the default channel list entries, once, that
 * loading starts from when no channel file exists.
 */
#include "reservation/channel_table.h"

#include <algorithm>

const TChannelRow* TChannelTable::FindChannel(std::string_view channel) const {
  const auto it = std::find_if(Rows.begin(), Rows.end(),
                               [&](const TChannelRow& row) { return row.Channel == channel; });
  return it == Rows.end() ? nullptr : &*it;
}

const std::vector<std::string>& BuiltInChannelEntries() {
  // Built on the first call only; being static, the returned reference stays valid for the rest of
  // the program.
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> e;
    for (int ch = 1; ch <= 64; ++ch) {
      e.push_back(std::to_string(ch));
    }
    for (int bs = 1; bs <= 15; bs += 2) {
      e.push_back("BS" + std::to_string(bs));
    }
    // "L3 " keeps its blank: recorders have always received it that way.
    e.insert(e.end(), {"L1", "L2", "L3 "});
    return e;
  }();
  return entries;
}

std::string_view ChannelOfItem(std::string_view item) {
  // Without a ':', find gives npos and substr keeps the whole entry; "1:NAME" gives "1".
  return item.substr(0, item.find(':'));
}
