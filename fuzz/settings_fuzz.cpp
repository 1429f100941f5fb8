// The settings file as it comes from disk: loaded, saved over itself and loaded again.
// Also the two password scramblings on any bytes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

// A CR that ends no line stays inside its value when read, and the writer drops it on
// purpose; a file without one must survive a save unchanged. In a file without a
// single LF every CR ends a line, so none is lone.
bool HasLoneCr(std::string_view bytes) {
  if (bytes.find('\n') == std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      return true;
    }
  }
  return false;
}

// Bytes below 16 and 26 are left as they are by the legacy scrambling, so only a text
// without them scrambles back to itself.
bool LegacyScramblable(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 16 || b == 26) {
      return false;
    }
  }
  return true;
}

void CheckPasswords(std::string_view bytes) {
  FUZZ_CHECK(DecodePassword(EncodePassword(bytes)) == std::string(bytes));
  if (const auto plain = DecodePassword(bytes)) {
    FUZZ_CHECK(plain->size() == bytes.size() / 3);
  }
  const std::string scrambled = LegacyDescramble(bytes);
  FUZZ_CHECK(scrambled.size() == bytes.size());
  if (LegacyScramblable(bytes)) {
    FUZZ_CHECK(LegacyDescramble(scrambled) == bytes);
  }
}

void CheckLoaded(const TSettingsLoad& load) {
  FUZZ_CHECK(!load.FatalError);
  FUZZ_CHECK(load.Messages.size() <= 1);
  for (const auto& message : load.Messages) {
    FUZZ_CHECK(message == DecodeErrorMessage());
  }
  FUZZ_CHECK(load.Settings.RecorderNo >= 1 && load.Settings.RecorderNo <= kRecorderCount);
  for (const auto& profile : load.Settings.Profiles) {
    FUZZ_CHECK(profile.ModelFamily >= -1 && profile.ModelFamily < kModelFamilyCount);
  }
  for (const int port : {load.Settings.SmtpPort, load.Settings.PopPort}) {
    FUZZ_CHECK(port >= 1 && port <= 65535);
  }
  for (const TMailSecurity security : {load.Settings.SmtpSecurity, load.Settings.PopSecurity}) {
    FUZZ_CHECK(security == TMailSecurity::None || security == TMailSecurity::StartTls ||
               security == TMailSecurity::Tls);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  CheckPasswords(bytes);

  const std::string& path = fuzz::ScratchPath("kestrune.INI");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  const bool written = std::fwrite(data, 1, size, f) == size;
  FUZZ_CHECK(std::fclose(f) == 0 && written);

  const TSettingsLoad first = LoadSettings(path);
  CheckLoaded(first);
  FUZZ_CHECK(!SaveSettings(path, first.Settings));
  const TSettingsLoad second = LoadSettings(path);
  CheckLoaded(second);
  FUZZ_CHECK(second.Messages.empty());
  // Three digits a byte in a value read back to 2047 bytes: a POP or SMTP password
  // longer than 682 bytes (the window's box takes no more) comes back cut short.
  constexpr std::size_t kLongestStoredPassword = 2047 / 3;
  if (!HasLoneCr(bytes) && first.Settings.PopPassword.size() <= kLongestStoredPassword &&
      first.Settings.SmtpPassword.size() <= kLongestStoredPassword) {
    FUZZ_CHECK(second.Settings == first.Settings);
  }
  std::remove(path.c_str());
  return 0;
}
