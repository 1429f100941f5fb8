// The interface is Japanese, so Qt's own texts are too (the edit boxes' context menu,
// the standard buttons, the date pickers), whatever the session's language.
#pragma once

namespace app {

// Installs Qt's Japanese translation and makes Japanese the default locale of the
// application's widgets. Call once, after the application object exists. False when
// the translation is not installed (the texts Qt shows stay English then).
bool UseJapanese();

}  // namespace app
