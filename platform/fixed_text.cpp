#include "platform/fixed_text.h"

#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace platform {

std::string FixedTextToSjis(const char* utf8) {
  auto sjis = Utf8ToSjis(utf8);
  if (!sjis) {
    // A programming error in a fixed text: fail loudly at the first use.
    std::fprintf(stderr, "fixed text has no Shift_JIS form: %s\n", utf8);
    std::abort();
  }
  return *sjis;
}

}  // namespace platform
