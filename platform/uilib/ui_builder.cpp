#include "uilib/ui_builder.h"

#include <tinyxml2.h>

namespace UiLib {

namespace {

thread_local int t_buildDepth = 0;

struct DepthGuard {
    DepthGuard() { ++t_buildDepth; }
    ~DepthGuard() { --t_buildDepth; }
};

void ApplyWindowAttributes(const tinyxml2::XMLElement* window, CPaintManagerUI* manager) {
    for (const tinyxml2::XMLAttribute* a = window->FirstAttribute(); a; a = a->Next()) {
        std::string_view name = a->Name(), value = a->Value();
        if (name == "size") {
            SIZE sz = ParseSize(value);
            manager->SetInitSize(sz.cx, sz.cy);
        } else if (name == "mininfo") {
            SIZE sz = ParseSize(value);
            manager->SetMinInfo(sz.cx, sz.cy);
        } else if (name == "maxinfo") {
            SIZE sz = ParseSize(value);
            manager->SetMaxInfo(sz.cx, sz.cy);
        } else if (name == "caption")
            manager->SetCaptionRect(ParseRect(value));
        else if (name == "roundcorner") {
            SIZE sz = ParseSize(value);
            manager->SetRoundCorner(sz.cx, sz.cy);
        } else if (name == "sizebox")
            manager->SetSizeBox(ParseRect(value));
        else if (name == "trayiconid")
            manager->SetTrayIcon(static_cast<int>(ParseSize(value).cx), manager->GetTrayTipText());
        else if (name == "traytiptext")
            manager->SetTrayIcon(manager->GetTrayIconId(), std::string(value));
        else if (name == "bktrans")
            manager->SetBackgroundTransparent(ParseBool(value));
    }
}

CControlUI* BuildControl(const tinyxml2::XMLElement* el, IDialogBuilderCallback* callback,
                         CPaintManagerUI* manager) {
    std::string tag = el->Name();
    CControlUI* control = CreateBuiltinControl(tag);
    if (!control && callback) control = callback->CreateControl(tag);
    if (!control) return nullptr; // not a control of this kit or program
    if (manager) {
        std::string defaults = manager->GetDefaultAttributeList(tag);
        if (!defaults.empty()) control->ApplyAttributeList(defaults);
    }
    for (const tinyxml2::XMLAttribute* a = el->FirstAttribute(); a; a = a->Next())
        control->SetAttribute(a->Name(), a->Value());
    auto* container = static_cast<CContainerUI*>(control->GetInterface("IContainer"));
    for (const tinyxml2::XMLElement* child = el->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        CControlUI* c = BuildControl(child, callback, manager);
        if (!c) continue;
        if (!container || !container->Add(c)) delete c;
    }
    return control;
}

} // namespace

CControlUI* CreateBuiltinControl(std::string_view tag) {
    if (EqualsNoCase(tag, "Control")) return new CControlUI;
    if (EqualsNoCase(tag, "Container")) return new CContainerUI;
    if (EqualsNoCase(tag, "VerticalLayout")) return new CVerticalLayoutUI;
    if (EqualsNoCase(tag, "HorizontalLayout")) return new CHorizontalLayoutUI;
    if (EqualsNoCase(tag, "TabLayout")) return new CTabLayoutUI;
    if (EqualsNoCase(tag, "Label")) return new CLabelUI;
    if (EqualsNoCase(tag, "Text")) return new CTextUI;
    if (EqualsNoCase(tag, "Button")) return new CButtonUI;
    if (EqualsNoCase(tag, "Option")) return new COptionUI;
    if (EqualsNoCase(tag, "CheckBox")) return new CCheckBoxUI;
    if (EqualsNoCase(tag, "RadioBox")) return new CRadioBoxUI;
    if (EqualsNoCase(tag, "Edit")) return new CEditUI;
    if (EqualsNoCase(tag, "List")) return new CListUI;
    if (EqualsNoCase(tag, "ListContainerElement")) return new CListContainerElementUI;
    if (EqualsNoCase(tag, "WebBrowser")) return new CWebBrowserUI;
    return nullptr;
}

CControlUI* CDialogBuilder::Create(std::string_view layout, std::string_view,
                                   IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
    m_error.clear();
    DepthGuard depth;
    std::string text;
    if (Trim(layout).starts_with("<")) {
        text = layout;
    } else {
        auto bytes = CPaintManagerUI::ReadResource(layout);
        if (!bytes) {
            m_error = "layout not found: " + std::string(layout);
            return nullptr;
        }
        text.assign(bytes->begin(), bytes->end());
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        m_error = std::string("layout cannot be read: ") + doc.ErrorStr();
        return nullptr;
    }
    const tinyxml2::XMLElement* top = doc.RootElement();
    if (!top) {
        m_error = "layout has no element";
        return nullptr;
    }
    const tinyxml2::XMLElement* first = top;
    if (EqualsNoCase(top->Name(), "Window")) {
        // Window-level attributes and fonts belong to the window's own layout,
        // not to layouts that custom controls build into an existing window.
        bool ownLayout = manager && t_buildDepth == 1 && !manager->GetRoot() && !parent;
        if (ownLayout) ApplyWindowAttributes(top, manager);
        first = nullptr;
        for (const tinyxml2::XMLElement* el = top->FirstChildElement(); el; el = el->NextSiblingElement()) {
            std::string_view tag = el->Name();
            if (tag == "Font") {
                if (!manager || !ownLayout) continue;
                TFontInfo font;
                if (const char* v = el->Attribute("name")) font.name = v;
                if (const char* v = el->Attribute("size")) font.size = static_cast<int>(ParseSize(v).cx);
                if (const char* v = el->Attribute("bold")) font.bold = ParseBool(v);
                if (const char* v = el->Attribute("underline")) font.underline = ParseBool(v);
                if (const char* v = el->Attribute("italic")) font.italic = ParseBool(v);
                const char* def = el->Attribute("default");
                manager->AddFont(font, def && ParseBool(def));
            } else if (tag == "Default") {
                const char* name = el->Attribute("name");
                const char* value = el->Attribute("value");
                if (manager && name && value) manager->AddDefaultAttributeList(name, value);
            } else if (!first) {
                first = el;
            }
        }
        if (!first) {
            m_error = "layout has no control";
            return nullptr;
        }
    }
    CControlUI* root = BuildControl(first, callback, manager);
    if (!root) {
        m_error = std::string("unknown control tag: ") + first->Name();
        return nullptr;
    }
    if (parent) {
        auto* container = static_cast<CContainerUI*>(parent->GetInterface("IContainer"));
        if (container) container->Add(root);
    }
    return root;
}

} // namespace UiLib
