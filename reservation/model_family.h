// What each recorder model family offers, and the option lists of the extended
// reservation command. The window builds its model list, its option lists and the
// visibility of its choices from here, and the extended composer takes its tokens
// from the same rows, so an option or a family is added in one place.
//
// Texts are CP932 bytes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "reservation/reservation_request.h"

struct TModelFamilyTraits {
  const char* Name;     // item text of the model list, UTF-8 in the source
  bool ClassicCommand;  // takes the classic command (the first reservation page)
  bool AbSide;          // "AB面" among the media
  bool A1A2;            // the rate "1.0" and the rate buttons A1 and A2
  bool LineOptions;     // line-audio and chapter options in manual mode
  bool WRecording;      // the "Ｗ録" option
};

inline constexpr std::size_t kModelFamilyRows = 5;  // family indices 0..4

// The families in the order of the model list (the index is what the settings store).
const std::array<TModelFamilyTraits, kModelFamilyRows>& ModelFamilies();
// The traits of `family`; an index outside the table (-1: none chosen) offers the
// extended command with nothing extra.
const TModelFamilyTraits& ModelFamilyTraitsOf(int family);
// The model list's items, CP932.
std::vector<std::string> ModelFamilyItems();

// The recording options of manual mode, in the order their tokens are sent.
enum TRecordingOption {
  roMedia,
  roDvdCompat,
  roAspectRatio,
  roHighRateSaving,
  roSilenceChapter,
  roLineAudio,
  roDvdChapter,
  roSoundChapter,
  roWRecording,
};

struct TOptionEntry {
  std::string Text;   // as the list shows it and the summary repeats it
  std::string Token;  // sent in the command
};

struct TRecordingOptionList {
  TRecordingOption Option;
  int TReservationRequest::*Field;    // the list position the request carries
  std::string Label;                  // the summary line's label
  std::vector<TOptionEntry> Entries;  // list positions 1, 2, ...
};

const std::vector<TRecordingOptionList>& RecordingOptionLists();

// Whether a request's family offers `option` at all.
bool IsRecordingOptionOffered(TRecordingOption option, const TReservationRequest& request);

// The items of an option's list as the page shows them for `family`: an empty
// first item (not specified), then one per position the command knows that the
// family offers.
std::vector<std::string> RecordingOptionItems(TRecordingOption option, int family);

// The manual-rate list: "1.0" first where the family offers A1/A2, then "1.4",
// then 2.0 to 9.2 in steps of 0.2, each as digit, point, digit.
std::vector<std::string> ManualRateItems(int family);

// "Entries per mail" of the reservation-list query: empty (not given), then 1..9.
std::vector<std::string> EntriesPerMailItems();
