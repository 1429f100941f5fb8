#include "app/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>

#include "platform/codepage.h"
#include "platform/exe_path.h"
#include "platform/file_io.h"
#include "platform/fixed_text.h"
#include "platform/profile_file.h"

namespace {

constexpr std::string_view kSection = "MAIL";
// The scheme that scrambles "PASS": 1 was the key scheme, 2 the digit scheme.
constexpr int kLegacyScheme = 1;
constexpr int kCurrentScheme = 2;

std::string NumberedKey(std::string_view stem, int n) {
  return std::string(stem) + std::to_string(n);
}

void ReadMailSettings(const platform::ProfileFile& file, TAppSettings& s, std::string& pass,
                      std::string& rdpass) {
  s.SmtpHost = file.ReadString(kSection, "SMTP", "");
  s.PopHost = file.ReadString(kSection, "POP", "");
  s.UserId = file.ReadString(kSection, "ID", "");
  pass = file.ReadString(kSection, "PASS", "");
  s.SenderName = file.ReadString(kSection, "NAME", "");
  s.SenderAddress = file.ReadString(kSection, "MAIL", "");
  s.PopBeforeSmtp = file.ReadBool(kSection, "BEFORE", false);
  s.ReservationAddress = file.ReadString(kSection, "RDMAIL", "");
  s.CcAddress = file.ReadString(kSection, "RDCC", "");
  rdpass = file.ReadString(kSection, "RDPASS", "");
  s.Subject = file.ReadString(kSection, "RDTITL", "");
}

int ReadPort(const platform::ProfileFile& file, std::string_view key, int fallback) {
  const int port = file.ReadInteger(kSection, key, fallback);
  return port >= 1 && port <= 65535 ? port : fallback;
}

// A number this release does not know (a later one's, or a typing slip) means
// none; the mail client then refuses a log-in rather than send it in clear text.
TMailSecurity ReadSecurity(const platform::ProfileFile& file, std::string_view key) {
  const int value = file.ReadInteger(kSection, key, 0);
  return value >= 0 && value <= 2 ? static_cast<TMailSecurity>(value) : TMailSecurity::None;
}

void ReadSubmission(const platform::ProfileFile& file, TAppSettings& s, std::string& smtpPass) {
  s.SmtpPort = ReadPort(file, "SMTPPORT", kSmtpPort);
  s.SmtpSecurity = ReadSecurity(file, "SMTPSSL");
  s.SmtpAuth = file.ReadBool(kSection, "SMTPAUTH", false);
  s.SmtpUser = file.ReadString(kSection, "SMTPUSER", "");
  smtpPass = file.ReadString(kSection, "SMTPPASS", "");
  s.PopPort = ReadPort(file, "POPPORT", kPopPort);
  s.PopSecurity = ReadSecurity(file, "POPSSL");
}

// Pairs with an empty station or channel, and a station named twice, are a hand edit
// gone wrong: the first whole pair counts.
void ReadStations(const platform::ProfileFile& file, TAppSettings& s) {
  for (std::size_t n = 1; n <= kMaxRememberedStations; ++n) {
    const auto station = file.Get(kSection, NumberedKey("STATION", static_cast<int>(n)));
    const auto channel = file.Get(kSection, NumberedKey("STATIONCH", static_cast<int>(n)));
    if (!station || !channel || station->empty() || channel->empty()) {
      continue;
    }
    const bool known = std::any_of(s.StationChannels.begin(), s.StationChannels.end(),
                                   [&](const TStationChannel& r) { return r.Station == *station; });
    if (!known) {
      s.StationChannels.push_back({*station, *channel});
    }
  }
}

void WriteStations(platform::ProfileFile& file, const TAppSettings& s) {
  const std::size_t count = std::min(s.StationChannels.size(), kMaxRememberedStations);
  for (std::size_t n = 1; n <= kMaxRememberedStations; ++n) {
    const std::string station = NumberedKey("STATION", static_cast<int>(n));
    const std::string channel = NumberedKey("STATIONCH", static_cast<int>(n));
    if (n <= count) {
      file.WriteString(kSection, station, s.StationChannels[n - 1].Station);
      file.WriteString(kSection, channel, s.StationChannels[n - 1].Channel);
    } else {
      file.DeleteKey(kSection, station);
      file.DeleteKey(kSection, channel);
    }
  }
}

void ReadProfiles(const platform::ProfileFile& file, const std::string& legacyPassword,
                  TAppSettings& s) {
  // A legacy file's single reservation password becomes recorder 1's, unless
  // the file already has one for recorder 1.
  for (int n = 1; n <= kRecorderCount; ++n) {
    s.Profiles[n - 1].Password =
        file.ReadString(kSection, NumberedKey("RDPASS", n), n == 1 ? legacyPassword : "");
  }
  for (int n = 1; n <= kRecorderCount; ++n) {
    auto& profile = s.Profiles[n - 1];
    profile.MenuName = file.ReadString(kSection, NumberedKey("MENUNAME", n), profile.MenuName);
  }
  for (int n = 1; n <= kRecorderCount; ++n) {
    const int family = file.ReadInteger(kSection, NumberedKey("RDKISYU", n), -1);
    s.Profiles[n - 1].ModelFamily = (family >= 0 && family < kModelFamilyCount) ? family : -1;
  }
  const int recorderNo = file.ReadInteger(kSection, "RDNO", 1);
  // A hand-edited number that names no recorder falls back to the first.
  s.RecorderNo = (recorderNo >= 1 && recorderNo <= kRecorderCount) ? recorderNo : 1;
}

void WriteAll(platform::ProfileFile& file, const TAppSettings& s) {
  file.WriteString(kSection, "SMTP", s.SmtpHost);
  file.WriteString(kSection, "POP", s.PopHost);
  file.WriteString(kSection, "ID", s.UserId);
  file.WriteString(kSection, "PASS", EncodePassword(s.PopPassword));
  file.WriteString(kSection, "NAME", s.SenderName);
  file.WriteString(kSection, "MAIL", s.SenderAddress);
  file.WriteBool(kSection, "BEFORE", s.PopBeforeSmtp);
  file.WriteString(kSection, "RDMAIL", s.ReservationAddress);
  file.WriteString(kSection, "RDCC", s.CcAddress);
  // The legacy single password now lives in "RDPASS1"; the key stays, empty.
  file.WriteString(kSection, "RDPASS", "");
  file.WriteString(kSection, "RDTITL", s.Subject);
  file.WriteInteger(kSection, "ANGOUVER", kCurrentScheme);
  for (int n = 1; n <= kRecorderCount; ++n) {
    file.WriteString(kSection, NumberedKey("RDPASS", n), s.Profiles[n - 1].Password);
  }
  for (int n = 1; n <= kRecorderCount; ++n) {
    file.WriteString(kSection, NumberedKey("MENUNAME", n), s.Profiles[n - 1].MenuName);
  }
  for (int n = 1; n <= kRecorderCount; ++n) {
    file.WriteInteger(kSection, NumberedKey("RDKISYU", n), s.Profiles[n - 1].ModelFamily);
  }
  file.WriteInteger(kSection, "RDNO", s.RecorderNo);
  file.WriteInteger(kSection, "SMTPPORT", s.SmtpPort);
  file.WriteInteger(kSection, "SMTPSSL", static_cast<int>(s.SmtpSecurity));
  file.WriteBool(kSection, "SMTPAUTH", s.SmtpAuth);
  file.WriteString(kSection, "SMTPUSER", s.SmtpUser);
  // Always the digit scheme: no release wrote this key with the legacy one.
  file.WriteString(kSection, "SMTPPASS", EncodePassword(s.SmtpPassword));
  file.WriteInteger(kSection, "POPPORT", s.PopPort);
  file.WriteInteger(kSection, "POPSSL", static_cast<int>(s.PopSecurity));
  WriteStations(file, s);
}

// "PASS", "SMTPPASS" or any "RDPASSn" with something in it.
bool HoldsPassword(const TAppSettings& s) {
  return !s.PopPassword.empty() || !s.SmtpPassword.empty() ||
         std::any_of(s.Profiles.begin(), s.Profiles.end(),
                     [](const TRecorderProfile& p) { return !p.Password.empty(); });
}

// The first line names the file; a second tells why, when the system said.
std::string FileMessage(const std::string& path, const std::string& tail,
                        const std::exception& error) {
  std::string message = platform::PathForMessage(path);
  message += tail;
  if (const auto* file_error = dynamic_cast<const platform::FileError*>(&error);
      file_error != nullptr && !file_error->Reason().empty()) {
    message += '\n';
    message += file_error->Reason();
  }
  return message;
}

// A save killed between creating its temporary file and renaming it leaves a copy of
// the file, passwords included. Both files' saves write beside the file a link names.
void RemoveStaleTemporariesOfSaves(const std::string& settingsPath) {
  const std::string settingsFolder = platform::SaveFolderOf(settingsPath);
  const std::string channelFolder = platform::SaveFolderOf(ChannelFilePath(settingsPath));
  platform::RemoveStaleTemporaries(settingsFolder);
  if (channelFolder != settingsFolder)
    platform::RemoveStaleTemporaries(channelFolder);
}

}  // namespace

std::array<TRecorderProfile, kRecorderCount> DefaultRecorderProfiles() {
  static const std::array<const std::string*, kRecorderCount> kNames = {
      &"1台目"_sj, &"2台目"_sj, &"3台目"_sj, &"4台目"_sj, &"5台目"_sj,
      &"6台目"_sj, &"7台目"_sj, &"8台目"_sj, &"9台目"_sj,
  };
  std::array<TRecorderProfile, kRecorderCount> profiles;
  for (int i = 0; i < kRecorderCount; ++i)
    profiles[i].MenuName = *kNames[i];
  return profiles;
}

int UsualSmtpPort(TMailSecurity security, int currentPort) {
  if (currentPort != kSmtpPort && currentPort != kSubmissionPort && currentPort != kSmtpsPort) {
    return currentPort;
  }
  switch (security) {
    case TMailSecurity::StartTls:
      return kSubmissionPort;
    case TMailSecurity::Tls:
      return kSmtpsPort;
    case TMailSecurity::None:
      break;
  }
  return kSmtpPort;
}

int UsualPopPort(TMailSecurity security, int currentPort) {
  if (currentPort != kPopPort && currentPort != kPop3sPort) {
    return currentPort;
  }
  return security == TMailSecurity::Tls ? kPop3sPort : kPopPort;
}

const std::string& DecodeErrorMessage() {
  return "暗号復号エラーです。"_sj;
}

std::string SettingsPathFor(std::string_view executablePath) {
  return platform::ReplaceExtension(executablePath, ".INI");
}

// std::system_error from ExecutablePath is a std::runtime_error, as promised.
std::string SettingsPath() {
  return SettingsPathFor(platform::ExecutablePath());
}

std::string ChannelFilePath(std::string_view settingsPath) {
  return platform::ReplaceExtension(settingsPath, ".ch");
}

std::string EncodePassword(std::string_view plain) {
  std::string stored;
  stored.reserve(plain.size() * 3);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(static_cast<unsigned char>(plain[i]) - (i + 1));
    char digits[4];
    digits[0] = static_cast<char>('0' + byte / 100);
    digits[1] = static_cast<char>('0' + byte / 10 % 10);
    digits[2] = static_cast<char>('0' + byte % 10);
    stored.append(digits, 3);
  }
  return stored;
}

std::optional<std::string> DecodePassword(std::string_view stored) {
  const std::size_t groups = stored.size() / 3;  // a trailing partial group is ignored
  std::string plain;
  plain.reserve(groups);
  for (std::size_t k = 0; k < groups; ++k) {
    std::string_view group = stored.substr(k * 3, 3);
    // A group is a signed integer (an optional sign, then digits); anything else in
    // a group makes the whole stored password unreadable rather than half-decoded.
    bool negative = false;
    if (group.front() == '+' || group.front() == '-') {
      negative = group.front() == '-';
      group.remove_prefix(1);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), value);
    if (ec != std::errc() || end != group.data() + group.size() || group.front() == '+' ||
        group.front() == '-') {
      return std::nullopt;
    }
    if (negative)
      value = -value;
    const auto byte = static_cast<std::uint8_t>(static_cast<unsigned>(value) + (k + 1));
    plain += static_cast<char>(byte);
  }
  return plain;
}

std::string LegacyDescramble(std::string_view text) {
  static constexpr std::string_view kKey = "3t8r2w44q3t8r23t8r2";
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    const auto x =
        static_cast<unsigned char>(c ^ static_cast<unsigned char>(kKey[i % kKey.size()]));
    // Control characters would not survive the file, so those bytes stay as they were.
    if (x >= 16 && x != 26)
      out[i] = static_cast<char>(x);
  }
  return out;
}

TSettingsLoad LoadSettings(const std::string& path) {
  TSettingsLoad result;
  RemoveStaleTemporariesOfSaves(path);
  platform::ProfileFile file;
  try {
    file = platform::ProfileFile::Load(path);
  } catch (const std::exception& error) {
    result.FatalError = FileMessage(path, " を読み込めません"_sj, error);
    return result;
  }

  TAppSettings& s = result.Settings;
  std::string pass;
  std::string rdpass;
  ReadMailSettings(file, s, pass, rdpass);

  if (file.ReadInteger(kSection, "ANGOUVER", kLegacyScheme) == kLegacyScheme) {
    s.PopPassword = LegacyDescramble(pass);
    rdpass = LegacyDescramble(rdpass);
  } else {
    auto decoded = DecodePassword(pass);
    if (!decoded)
      result.Messages.push_back(DecodeErrorMessage());
    s.PopPassword = decoded.value_or("");
    rdpass.clear();  // only legacy files carry a meaningful "RDPASS"
  }

  ReadProfiles(file, rdpass, s);

  std::string smtpPass;
  ReadSubmission(file, s, smtpPass);
  auto decodedSmtp = DecodePassword(smtpPass);
  if (!decodedSmtp && result.Messages.empty())
    result.Messages.push_back(DecodeErrorMessage());
  s.SmtpPassword = decodedSmtp.value_or("");
  ReadStations(file, s);
  return result;
}

std::optional<std::string> SaveSettings(const std::string& path, const TAppSettings& settings) {
  try {
    // Start from the file as it is now, so lines we do not own survive the save.
    auto file = platform::ProfileFile::Load(path);
    WriteAll(file, settings);
    // A file made readable to others before it held a password must not stay so.
    file.Save(path, HoldsPassword(settings) ? platform::ModeRule::kExactly
                                            : platform::ModeRule::kKeepExisting);
  } catch (const std::exception& error) {
    return FileMessage(path, " に書き込めません"_sj, error);
  }
  return std::nullopt;
}
