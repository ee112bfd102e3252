#pragma once

namespace Zovt::Platform {

// Qt's own texts (the standard buttons, the edits' context menus) in the window's language, from
// the Qt translations the system has; the platform's error texts are not among them. False when
// the system has none for it: Qt then speaks English.
bool installQtTranslations();

} // namespace Zovt::Platform
