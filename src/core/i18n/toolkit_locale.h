#pragma once

namespace kvr {

// Qt's own locale and texts (its dialogs, standard buttons, date and number
// formats) are simplified Chinese whatever the application's language; the
// application's texts follow the translation runtime instead. Safe to call
// more than once.
void applyToolkitLocale();

} // namespace kvr
