// A pseudo-random generator reseeded from the clock, for mail identifiers that only
// need to differ between messages, not to be unpredictable.
#pragma once

namespace platform {

// Reseeds the generator from the high-resolution clock.
void Randomize();

// A number from 0 to Range - 1 (0 when Range is not positive).
int Random(int Range);

}  // namespace platform
