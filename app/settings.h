// The settings file: every mail and recorder setting, kept in one INI file
// beside the executable, read once at start and written once at close.
//
// No Qt here. Messages come back to the caller as CP932 texts; the window shows
// them through its dialogs interface.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reservation/station_match.h"

inline constexpr int kRecorderCount = 9;
inline constexpr int kModelFamilyCount = 5;  // indices 0..4; -1 means none

// One of the nine recorders the user can reserve on.
struct TRecorderProfile {
  std::string MenuName;  // "MENUNAMEn": shown in the recorder menu and the caption
  std::string Password;  // "RDPASSn": the mail-reservation password, stored as typed
  int ModelFamily = -1;  // "RDKISYUn": 0..4, or -1 for none

  bool operator==(const TRecorderProfile&) const = default;
};

// "1台目" … "9台目" with empty passwords and no model family.
std::array<TRecorderProfile, kRecorderCount> DefaultRecorderProfiles();

// How a connection to a mail server is protected. The numbers are what the file
// holds; for POP3, StartTls means STLS.
enum class TMailSecurity { None = 0, StartTls = 1, Tls = 2 };

inline constexpr int kSmtpPort = 25;         // clear text, or STARTTLS on a relay
inline constexpr int kSubmissionPort = 587;  // STARTTLS with a log-in (RFC 6409)
inline constexpr int kSmtpsPort = 465;       // TLS from the first byte (RFC 8314)
inline constexpr int kPopPort = 110;         // clear text or STLS
inline constexpr int kPop3sPort = 995;       // TLS from the first byte

// The port to show after the user picks `security`: the usual one for it while
// `currentPort` is still one of the usual SMTP ports (25, 587, 465), else the
// port the user typed, kept. UsualPopPort does the same with 110 and 995.
int UsualSmtpPort(TMailSecurity security, int currentPort);
int UsualPopPort(TMailSecurity security, int currentPort);

// The in-memory image of the settings file. A default-constructed value holds
// exactly what a missing file reads as. Texts are CP932 and plain (the POP
// password descrambled).
struct TAppSettings {
  std::string SmtpHost;            // "SMTP"
  std::string PopHost;             // "POP"
  std::string UserId;              // "ID"
  std::string PopPassword;         // "PASS" (scrambled only in the file)
  std::string SenderName;          // "NAME"
  std::string SenderAddress;       // "MAIL"
  bool PopBeforeSmtp = false;      // "BEFORE"
  std::string ReservationAddress;  // "RDMAIL"
  std::string CcAddress;           // "RDCC"
  std::string Subject;             // "RDTITL"
  // Profiles[0] is recorder 1 ("MENUNAME1", "RDPASS1", "RDKISYU1"), and so on.
  std::array<TRecorderProfile, kRecorderCount> Profiles = DefaultRecorderProfiles();
  int RecorderNo = 1;  // "RDNO", always 1..9 after loading

  // A provider's submission server. A file without these keys reads as the
  // classic send: port 25 and 110, clear text, no log-in.
  int SmtpPort = kSmtpPort;                          // "SMTPPORT", 1..65535
  TMailSecurity SmtpSecurity = TMailSecurity::None;  // "SMTPSSL": 0, 1 STARTTLS, 2 SSL/TLS
  bool SmtpAuth = false;                             // "SMTPAUTH"
  std::string SmtpUser;                              // "SMTPUSER"
  std::string SmtpPassword;  // "SMTPPASS", scrambled in the file like "PASS" (digit scheme)
  int PopPort = kPopPort;    // "POPPORT", 1..65535
  TMailSecurity PopSecurity = TMailSecurity::None;  // "POPSSL": 0, 1 STLS, 2 SSL/TLS

  // The channels the user chose for program guide stations ("STATIONn" the folded
  // station, "STATIONCHn" its channel, n from 1), oldest first. Written only while
  // there are some, so a file without them stays byte for byte as it was.
  std::vector<TStationChannel> StationChannels;

  bool operator==(const TAppSettings&) const = default;
};

struct TSettingsLoad {
  TAppSettings Settings;
  // Error boxes to show, in order, before the window is used ("暗号復号エラーです。").
  // Loading went on after each of them.
  std::vector<std::string> Messages;
  // Set when the file exists but cannot be read: show it in an error box and end
  // the program without saving, so the unread file is not overwritten.
  std::optional<std::string> FatalError;
};

// The executable's path with its extension replaced by ".INI" (appended when it
// has none). Throws std::runtime_error when the executable's path is unknown.
std::string SettingsPath();
// The same rule applied to a given executable path: "/opt/x/resv.exe" -> "/opt/x/resv.INI".
std::string SettingsPathFor(std::string_view executablePath);
// The channel file beside the settings file: its extension replaced by ".ch".
std::string ChannelFilePath(std::string_view settingsPath);

// Reads the settings file; a missing file gives the defaults without a message.
// Model families outside 0..4 read as -1, a recorder number outside 1..9 as 1, a
// port outside 1..65535 as its default and a security number other than 0..2 as
// none. A "PASS" or "SMTPPASS" that does not decode adds DecodeErrorMessage() once.
// First it removes the temporary files that saves of this file and of its channel
// file left behind when a crash cut them short (platform::RemoveStaleTemporaries).
// A file that cannot be read gives FatalError "<path> を読み込めません", then a
// line with the reason; that is the one place a read failure becomes a message, so
// callers show FatalError as it is and need no try/catch of their own.
[[nodiscard]] TSettingsLoad LoadSettings(const std::string& path);

// Writes every key into section "MAIL", keeping the file's other lines. The
// submission keys come after "RDNO", so a file of an earlier release changes only
// by gaining them. The remembered stations follow, as many pairs as there are; the
// pairs of stations no longer remembered are removed. The file is replaced as a whole or
// not at all. A file that then holds a password (any of "PASS", "SMTPPASS", "RDPASSn")
// is made 0600 whatever its mode was; otherwise an existing file keeps its mode and a
// new one is 0600. Returns std::nullopt on success, else the message
// "<path> に書き込めません", then a line
// with the reason (for example "アクセスが拒否されました"), for the top-level
// error display.
// Writing the channel file when none exists is the window's part of closing.
[[nodiscard]] std::optional<std::string> SaveSettings(const std::string& path,
                                                      const TAppSettings& settings);

// The current scrambling of the POP password: each byte minus its position,
// written as three decimal digits ("abc" -> "096096096").
std::string EncodePassword(std::string_view plain);
// The reverse of EncodePassword; std::nullopt when a group of three is not a
// number, in which case the caller shows DecodeErrorMessage() and uses empty text.
std::optional<std::string> DecodePassword(std::string_view stored);
// The legacy scrambling, only ever read; the same call scrambles and descrambles.
std::string LegacyDescramble(std::string_view text);

const std::string& DecodeErrorMessage();  // "暗号復号エラーです。"
