// Program files ("番組情報ファイル"): what a TV program guide hands out for one program
// (.tvpi, .tvpid) or for several (the multi-program forms), so that a reservation can
// be filled in without typing.
//
// A file is header lines "key: value", an empty line, then free text. The first
// header names the kind ("Content-type: application/x-tv-program-info; ..."). A
// multi-program file has a header of its own with a "boundary:" line; each program
// then follows after a line holding the boundary, the last one closed by the
// boundary with "--" after it. Lines end in CR LF or LF.
//
// Reading is strict where a wrong reservation would follow (dates, times, the
// station) and lenient elsewhere (unknown keys, key case, blanks around values).
// Every text is CP932 bytes; messages are Japanese, for the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

// One program as a reservation needs it. Times are of the day they fall on: an hour of
// 24 or more, and an end before the start, have moved to the following day.
struct TProgram {
  int Version = 1;           // "version": 1 (.tvpi) or 2 (.tvpid)
  std::string Station;       // "station": a name ("ＮＨＫ総合") or a code ("DFS00400")
  std::string StationName;   // "station-name" (version 2); may be empty
  platform::LocalDate Date;  // the day the program starts
  int BeginHour = 0;         // 0..23
  int BeginMinute = 0;       // 0..59
  platform::LocalDate EndDate;
  int EndHour = 0;  // 0..23
  int EndMinute = 0;
  int DurationMinutes = 0;  // 1..1440
  std::string Title;        // "program-title"; may be empty
  std::string Subtitle;     // "program-subtitle"; may be empty

  // The station as the user knows it: the name when the file gives one, else "station".
  const std::string& ShownStation() const { return StationName.empty() ? Station : StationName; }

  friend bool operator==(const TProgram&, const TProgram&) = default;
};

struct TProgramFile {
  bool Ok = false;
  std::string Message;             // when !Ok: why the file cannot be used (one line)
  std::string Title;               // "multi-program-title" of a multi-program file
  std::vector<TProgram> Programs;  // when Ok: at least one, in the file's order
};

// A program file is a few hundred bytes; a larger one is not one and is not read.
inline constexpr std::size_t kMaxProgramFileBytes = std::size_t{64} * 1024;

// The content types (MIME types) of the files this reader takes: the launcher entry
// and the type database the program installs name the same ones.
std::vector<std::string> ProgramFileTypes();

// Reads a program file's bytes.
TProgramFile ParseProgramFile(std::string_view bytes);

// Reads the program file at `path` (at most kMaxProgramFileBytes). When !Ok, Message
// names the file on its first line and tells why on the second.
TProgramFile LoadProgramFile(const std::string& path);

// std::nullopt while the program can still be reserved at `now`; else why not (its
// day is over, or it has started), as the reservation's own check would refuse it.
std::optional<std::string> CheckProgramNotPast(const TProgram& program,
                                               const platform::LocalDateTime& now);

// One line for a list of programs: "12/25(木) 21:00～22:54  ＮＨＫ総合  ニュース".
std::string ProgramListText(const TProgram& program);
