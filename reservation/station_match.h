// From a program guide's station to a channel of the user's channel list.
//
// Guides and channel files spell a station differently: "ＮＨＫ総合１・東京" beside
// "NHK総合1", "ﾃﾚﾋﾞ東京" beside "テレビ東京". Both sides are compared folded: full-width
// letters, digits and signs as ASCII, half-width katakana as full-width (with their
// voiced marks joined), ASCII letters in lower case, blanks and "・" gone. A station
// the list cannot tell is asked of the user once; the answer is remembered.
//
// Texts are CP932 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A station's name folded for comparison (see above), CP932. A byte that is no CP932
// character is kept as it is.
std::string NormaliseStationName(std::string_view name);

// A station the user matched to a channel: the folded station and the channel (the
// part of a channel list entry before its ':').
struct TStationChannel {
  std::string Station;
  std::string Channel;
  friend bool operator==(const TStationChannel&, const TStationChannel&) = default;
};

// How the station was found in the channel list.
enum class TStationMatchKind {
  Remembered,  // the user chose this channel for the station before
  Exact,       // one entry's name equals the station
  Partial,     // one entry's name holds the station, or the station holds the name
  None,        // no entry fits: ask
  Several,     // more than one entry fits: ask
};

struct TStationMatch {
  TStationMatchKind Kind = TStationMatchKind::None;
  // Remembered, Exact, Partial: the entry. Several: the first that fits, to offer first.
  std::optional<std::size_t> Entry;
};

// Finds the channel list entry ("ch:name"; an entry without a name is never matched by
// name) for a station known by `names`, in the order to try them (the station's name,
// then its code). A remembered channel comes first, then an exact name, then a single
// partial one; a partial match needs two characters at least on the shorter side.
TStationMatch MatchStation(const std::vector<std::string>& names,
                           const std::vector<std::string>& entries,
                           const std::vector<TStationChannel>& remembered);

// At most this many stations are remembered; the oldest gives way to a new one.
inline constexpr std::size_t kMaxRememberedStations = 100;

// Remembers `channel` for the station `name` (folded here), replacing what was
// remembered for it before.
void RememberStation(std::vector<TStationChannel>& remembered, std::string_view name,
                     std::string_view channel);
