#include "platform/dialup.h"

namespace platform {

bool HangUpDialUpLine() {
  return false;
}

}  // namespace platform
