// Builds a control tree from a layout of the skin archive.
#pragma once

#include "uilib/ui_control.h"
#include "uilib/ui_manager.h"

#include <string>

namespace UiLib {

// Consulted for tags that are not the kit's own controls.
class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(std::string_view tag) = 0;
};

class CDialogBuilder {
public:
    // `layout` is a member name of the skin archive, or XML text when it
    // starts with '<'. `type` is the resource kind ("xml" or empty); both read
    // the archive. The root element "Window" configures the manager (size,
    // caption, fonts, defaults...) and its first control child is the root
    // returned. Null when the layout is missing or cannot be parsed.
    CControlUI* Create(std::string_view layout, std::string_view type = {},
                       IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                       CControlUI* parent = nullptr);
    // Why the last Create gave null (empty after success).
    const std::string& GetLastError() const { return m_error; }

private:
    std::string m_error;
};

// Creates one of the kit's own controls by tag name; null for unknown tags.
CControlUI* CreateBuiltinControl(std::string_view tag);

} // namespace UiLib
