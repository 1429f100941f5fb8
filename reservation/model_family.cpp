/*
 * Builds the static tables of recorder model families and recording options, and turns them into
 * the item lists the page shows. ModelFamilies and RecordingOptionLists build their tables once,
 * on first call, as function-local statics. The item builders read those tables and convert texts
 * with FixedTextToSjis. Where the list allows no choice, they put an empty item first. A family
 * index outside the table falls back to kNoFamily, so no caller needs its own bounds check.
 */
#include "reservation/model_family.h"

#include "platform/fixed_text.h"

namespace {

// Every flag is false, so an unknown or unchosen family gets no extra media, rates or options.
const TModelFamilyTraits kNoFamily{"", false, false, false, false, false};

}  // namespace

const std::array<TModelFamilyTraits, kModelFamilyRows>& ModelFamilies() {
  // Row order is the model-list order and the index the settings store, so reordering rows changes
  // what stored indices mean.
  static const std::array<TModelFamilyTraits, kModelFamilyRows> families{{
      // name                     classic AB面   A1A2   lines  W録
      {"XS40 X3 XS31", true, false, false, false, false},
      {"XS41 X4", false, true, false, false, false},
      {"X4EX", false, true, false, true, false},
      {"XS24 XS34", false, false, true, true, false},
      {"XS43 XS53 XS36 XS46 X5", false, false, true, true, true},
  }};
  return families;
}

const TModelFamilyTraits& ModelFamilyTraitsOf(int family) {
  // The negative test runs before the cast, so -1 (none chosen) cannot wrap to a huge size_t.
  if (family < 0 || static_cast<std::size_t>(family) >= kModelFamilyRows) {
    return kNoFamily;
  }
  return ModelFamilies()[static_cast<std::size_t>(family)];
}

std::vector<std::string> ModelFamilyItems() {
  std::vector<std::string> items;
  items.reserve(kModelFamilyRows);
  for (const TModelFamilyTraits& family : ModelFamilies()) {
    items.push_back(platform::FixedTextToSjis(family.Name));
  }
  return items;
}

const std::vector<TRecordingOptionList>& RecordingOptionLists() {
  using platform::FixedTextToSjis;
  // Only the visible text is converted to CP932; the token stays as written because it goes into
  // the command.
  const auto entry = [](const char* text, const char* token) {
    return TOptionEntry{FixedTextToSjis(text), token};
  };
  // Entries are in list-position order 1, 2, ...; Field names the request member holding the
  // chosen position, and roWRecording is the last row.
  static const std::vector<TRecordingOptionList> options = {
      {roMedia,
       &TReservationRequest::Media,
       FixedTextToSjis("記録先 : "),
       {entry("HDD", "SH"), entry("DVD", "SD"), entry("AB面", "SAB")}},
      {roDvdCompat,
       &TReservationRequest::DvdCompat,
       FixedTextToSjis("DVD互換モード : "),
       {entry("切", "DN"), entry("主音声", "DM"), entry("副音声", "DS")}},
      {roAspectRatio,
       &TReservationRequest::AspectRatio,
       FixedTextToSjis("DVD-Video記録時画面比 : "),
       {entry("4:3", "P43"), entry("16:9", "P169")}},
      {roHighRateSaving,
       &TReservationRequest::HighRateSaving,
       FixedTextToSjis("高レート節約 : "),
       {entry("切", "HN"), entry("入", "HY")}},
      {roSilenceChapter,
       &TReservationRequest::SilenceChapter,
       FixedTextToSjis("無音部分ﾁｬﾌﾟﾀｰ分割 : "),
       {entry("切", "CN"), entry("入", "CY")}},
      {roLineAudio,
       &TReservationRequest::LineAudio,
       FixedTextToSjis("ﾗｲﾝ音声選択 : "),
       {entry("ｽﾃﾚｵ", "LS"), entry("Ｌ", "LL"), entry("Ｒ", "LR"), entry("主+副", "LD")}},
      {roDvdChapter,
       &TReservationRequest::DvdChapter,
       FixedTextToSjis("DVD-Video時ﾁｬﾌﾟﾀｰ分割 : "),
       {entry("切", "CDN"), entry("5分", "CD5"), entry("10分", "CD10"), entry("15分", "CD15"),
        entry("20分", "CD20")}},
      {roSoundChapter,
       &TReservationRequest::SoundChapter,
       FixedTextToSjis("音声連動自動ﾁｬﾌﾟﾀｰ分割 : "),
       {entry("切", "CAN"), entry("入", "CAY")}},
      {roWRecording,
       &TReservationRequest::WRecording,
       FixedTextToSjis("Ｗ録 : "),
       {entry("R1", "R1"), entry("R2", "R2")}},
  };
  return options;
}

bool IsRecordingOptionOffered(TRecordingOption option, const TReservationRequest& r) {
  switch (option) {
    case roLineAudio:
    case roDvdChapter:
    case roSoundChapter:
      return r.LineOptionsOffered;
    // Ｗ録 needs both flags; every option not named above is offered to every family.
    case roWRecording:
      return r.LineOptionsOffered && r.WRecordingOffered;
    default:
      return true;
  }
}

std::vector<std::string> RecordingOptionItems(TRecordingOption option, int family) {
  // The empty first item is position 0 (not specified), so table entry k lands at item k.
  std::vector<std::string> items{""};
  for (const TRecordingOptionList& list : RecordingOptionLists()) {
    if (list.Option != option) {
      continue;
    }
    for (const TOptionEntry& entry : list.Entries) {
      // The media list names the second side only for the families that have one;
      // the command itself knows it for every family.
      if (option == roMedia && entry.Token == "SAB" && !ModelFamilyTraitsOf(family).AbSide) {
        continue;
      }
      items.push_back(entry.Text);
    }
  }
  return items;
}

std::vector<std::string> ManualRateItems(int family) {
  std::vector<std::string> items;
  if (ModelFamilyTraitsOf(family).A1A2) {
    items.emplace_back("1.0");
  }
  items.emplace_back("1.4");
  // k counts tenths: 20 gives "2.0" and 92 gives "9.2", which makes 37 items.
  for (int k = 20; k <= 92; k += 2) {
    items.push_back(std::to_string(k / 10) + "." + std::to_string(k % 10));
  }
  return items;
}

std::vector<std::string> EntriesPerMailItems() {
  std::vector<std::string> items{""};
  for (char digit = '1'; digit <= '9'; ++digit) {
    // This builds a one-character string; with the empty first item the list has 10 items.
    items.emplace_back(1, digit);
  }
  return items;
}
