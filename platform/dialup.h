// Hanging up a dial-up line once the mail connections are closed.
#pragma once

namespace platform {

// Whether the system's dial-up networking holds a line it opened for us: its
// status window is there. Where the system keeps no dial-up status window (as here:
// connections belong to the network manager, not to us) the answer is false.
bool DialUpLineOpen();

// Asks the system's dial-up networking to end that line: the dial-up status window
// is told to close, which hangs up. Returns whether such a window was found.
bool HangUpDialUpLine();

}  // namespace platform
