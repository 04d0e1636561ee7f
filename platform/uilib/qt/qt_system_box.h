// The toolkit's own plain message box, for the few notices that are not
// drawn with the skin: no owner window, the caption as its title, the whole
// text and one OK button.
#pragma once

#include <string>

namespace UiLib {

// Shows the box modally and returns once OK (or the window's close) ends it.
// Callable from any thread: the box lives on the UI thread.
void ShowSystemMessageBox(const std::string& text, const std::string& caption);

} // namespace UiLib
