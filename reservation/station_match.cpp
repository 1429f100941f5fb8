/*
 * Folds CP932 station names into comparable code-point strings and picks the channel list entry
 * for a station. Bytes are decoded one character at a time (CodePoints, DecodeOne), then Fold
 * drops blanks and middle dots, maps full-width ASCII and half-width katakana, lower-cases letters
 * and joins voiced marks. MatchStation tries the caller's remembered pairs first, keyed by
 * NormaliseStationName (the fold re-encoded to CP932), then exact and then partial passes over the
 * folded entry names. RememberStation keeps that caller-owned list newest last and bounded.
 */
#include "reservation/station_match.h"

#include <algorithm>
#include <iterator>

#include "platform/codepage.h"
#include "reservation/channel_table.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point of one UTF-8 character (as SjisToUtf8 gives them: well formed).
char32_t DecodeOne(std::string_view utf8) {
  // The caller passes one character, so only its first bytes are read; an empty or stray
  // continuation byte yields kReplacement.
  if (utf8.empty()) {
    return kReplacement;
  }
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(utf8[i]));
  };
  if (b(0) < 0x80) {
    return b(0);
  }
  // The lead byte picks the width: E3 82 A2 gives 3<<12 | 2<<6 | 0x22 = U+30A2 (ア).
  if (b(0) >= 0xF0 && utf8.size() >= 4) {
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
  if (b(0) >= 0xE0 && utf8.size() >= 3) {
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  }
  if (b(0) >= 0xC0 && utf8.size() >= 2) {
    return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  }
  return kReplacement;
}

// Inverse of DecodeOne, used only to hand a folded name back to Utf8ToSjis.
std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The CP932 characters of `bytes` as code points, one conversion per character so that
// a bad byte spoils only its own character.
std::u32string CodePoints(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    // A lead byte as the last byte has no partner and is converted alone.
    const bool pair =
        platform::IsSjisLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size();
    const std::size_t width = pair ? 2 : 1;
    out += DecodeOne(platform::SjisToUtf8(bytes.substr(i, width)));
    i += width;
  }
  return out;
}

// Half-width katakana U+FF61..U+FF9F as their full-width forms.
constexpr char16_t kFullWidthKana[] = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ',
    u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ',
    u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ',
    u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ',
    u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜',
};
// Keeps the table at 63 entries, one per code point of the range, so c - 0xFF61 always indexes
// inside it.
static_assert(std::size(kFullWidthKana) == 0xFF9F - 0xFF61 + 1);

constexpr char32_t kVoicedMark = u'゛';
constexpr char32_t kSemiVoicedMark = u'゜';

// The kana a voiced (or semi-voiced) mark turns `base` into, or 0 when it takes none.
char32_t Voiced(char32_t base, char32_t mark) {
  // カ..ヂ at even offsets are the unvoiced kana whose voiced form is the next code point; ツ, テ and
  // ト sit after small ッ at odd offsets, so they are named apart.
  const bool ka_to = (base >= u'カ' && base <= u'ヂ' && (base - u'カ') % 2 == 0) || base == u'ツ' ||
                     base == u'テ' || base == u'ト';
  // ハ, ヒ, フ, ヘ and ホ lie three apart: +1 is voiced (バ), +2 semi-voiced (パ).
  const bool ha_ho = base >= u'ハ' && base <= u'ホ' && (base - u'ハ') % 3 == 0;
  if (mark == kVoicedMark) {
    if (base == u'ウ') {
      return u'ヴ';
    }
    return ka_to || ha_ho ? base + 1 : 0;
  }
  return ha_ho ? base + 2 : 0;
}

bool Dropped(char32_t c) {
  // Both middle dots are listed because this runs before half-width characters are mapped.
  return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'・' || c == u'･';
}

std::u32string Fold(std::string_view name) {
  std::u32string out;
  for (char32_t c : CodePoints(name)) {
    if (Dropped(c)) {
      continue;
    }
    if (c >= 0xFF01 && c <= 0xFF5E) {
      // Shifts U+FF01..FF5E onto 0x21..0x7E, e.g. Ｎ (FF2E) to N, which the next step lowers to n.
      c -= 0xFF01 - 0x21;  // full-width ASCII
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      c = kFullWidthKana[c - 0xFF61];
    }
    if (c >= u'A' && c <= u'Z') {
      c += u'a' - u'A';
    }
    // A mark with no kana before it, or after one it cannot voice (e.g. ガ, whose offset is odd),
    // is kept as its own character, so ﾊﾟ becomes パ but ﾝﾞ stays two characters.
    if ((c == kVoicedMark || c == kSemiVoicedMark) && !out.empty()) {
      if (const char32_t joined = Voiced(out.back(), c)) {
        out.back() = joined;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// The folded names of the list's entries; empty for an entry without one.
std::vector<std::u32string> FoldedNames(const std::vector<std::string>& entries) {
  std::vector<std::u32string> names;
  names.reserve(entries.size());
  for (const std::string& entry : entries) {
    // The name is everything after the first colon; an entry without one gets an empty name, which
    // Pass never matches.
    const std::size_t colon = entry.find(':');
    names.push_back(colon == std::string::npos ? std::u32string()
                                               : Fold(std::string_view(entry).substr(colon + 1)));
  }
  return names;
}

// One pass over the list: the entries that `fits`, reported as a match of `kind`.
template <typename Fits>
std::optional<TStationMatch> Pass(const std::vector<std::u32string>& listed, TStationMatchKind kind,
                                  Fits fits) {
  std::optional<std::size_t> first;
  bool several = false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i].empty() && fits(listed[i])) {
      // A second fit marks the pass Several while first keeps the lowest index to offer first.
      several = several || first.has_value();
      first = first.value_or(i);
    }
  }
  if (!first) {
    return std::nullopt;
  }
  return TStationMatch{several ? TStationMatchKind::Several : kind, first};
}

std::optional<std::size_t> EntryOfChannel(const std::vector<std::string>& entries,
                                          std::string_view channel) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The first entry whose channel equals the remembered one wins.
    if (ChannelOfItem(entries[i]) == channel) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string NormaliseStationName(std::string_view name) {
  // When the fold has no CP932 form, the name is returned unfolded as a whole.
  const auto folded = platform::Utf8ToSjis(EncodeUtf8(Fold(name)));
  return folded ? *folded : std::string(name);
}

TStationMatch MatchStation(const std::vector<std::string>& names,
                           const std::vector<std::string>& entries,
                           const std::vector<TStationChannel>& remembered) {
  // Names are tried in the caller's order; a remembered channel no longer in the list falls
  // through to the next name and then to matching by name.
  for (const std::string& name : names) {
    const std::string key = NormaliseStationName(name);
    const auto it =
        std::find_if(remembered.begin(), remembered.end(),
                     [&](const TStationChannel& r) { return !key.empty() && r.Station == key; });
    if (it != remembered.end()) {
      if (const auto entry = EntryOfChannel(entries, it->Channel)) {
        return {TStationMatchKind::Remembered, entry};
      }
    }
  }
  std::vector<std::u32string> stations;
  for (const std::string& name : names) {
    // Names that fold to nothing are left out of both passes.
    if (std::u32string folded = Fold(name); !folded.empty()) {
      stations.push_back(std::move(folded));
    }
  }
  const std::vector<std::u32string> listed = FoldedNames(entries);
  // Every name is tried exactly before any is tried partially, so an exact match by code beats a
  // partial one by name.
  for (const std::u32string& station : stations) {
    if (auto match = Pass(listed, TStationMatchKind::Exact,
                          [&](const std::u32string& n) { return n == station; })) {
      return *match;
    }
  }
  // One character in common says nothing: "1" is in half the channel names.
  for (const std::u32string& station : stations) {
    if (auto match = Pass(listed, TStationMatchKind::Partial, [&](const std::u32string& n) {
          // "nhk" against "nhk総合1": the shorter side has 3 characters and is contained, so
          // Partial; "1" alone never fits.
          const bool longEnough = std::min(n.size(), station.size()) >= 2;
          return longEnough && (n.find(station) != std::u32string::npos ||
                                station.find(n) != std::u32string::npos);
        })) {
      return *match;
    }
  }
  // Kind None with no entry: the user is asked.
  return {};
}

void RememberStation(std::vector<TStationChannel>& remembered, std::string_view name,
                     std::string_view channel) {
  const std::string key = NormaliseStationName(name);
  // Removing the old pair first and appending puts the newest last, so trimming from the front
  // drops the oldest: with 100 kept, a new station makes 101 and the first is erased.
  std::erase_if(remembered, [&](const TStationChannel& r) { return r.Station == key; });
  remembered.push_back({key, std::string(channel)});
  if (remembered.size() > kMaxRememberedStations) {
    remembered.erase(remembered.begin(),
                     remembered.begin() +
                         static_cast<std::ptrdiff_t>(remembered.size() - kMaxRememberedStations));
  }
}
