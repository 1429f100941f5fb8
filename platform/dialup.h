// Hanging up a dial-up line once the mail connections are closed.
#pragma once

namespace platform {

// Asks the system's dial-up networking to end the line it opened for us: the
// dial-up status window is told to close, which hangs up. Returns whether such a
// window was found. Where the system keeps no dial-up status window (as here:
// connections belong to the network manager, not to us) there is nothing to close
// and the answer is false.
bool HangUpDialUpLine();

}  // namespace platform
