/*
 * Both calls always return false: no line is seen or hung up.
 */
#include "platform/dialup.h"

namespace platform {

bool DialUpLineOpen() {
  return false;
}

bool HangUpDialUpLine() {
  return false;
}

}  // namespace platform
