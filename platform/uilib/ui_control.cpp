#include "uilib/ui_control.h"
#include "uilib/ui_web.h"

#include "uilib/ui_manager.h"

#include <algorithm>

namespace UiLib {

namespace {

const TFontInfo& FallbackFont() {
    static const TFontInfo font{};
    return font;
}

RECT Offset(const RECT& rc, LONG dx, LONG dy) {
    return {rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy};
}

} // namespace

// ---------------------------------------------------------------- events

CEventSource& CEventSource::operator-=(const CDelegate& d) {
    auto it =
        std::find_if(m_delegates.begin(), m_delegates.end(), [&](const CDelegate& x) { return x.SameAs(d); });
    if (it != m_delegates.end()) m_delegates.erase(it);
    return *this;
}

bool CEventSource::operator()(void* param) const {
    // A handler may add or remove delegates: walk a copy.
    auto delegates = m_delegates;
    for (const auto& d : delegates)
        if (d(param)) return true;
    return false;
}

// ---------------------------------------------------------------- control

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    if (m_pManager) m_pManager->ReapObjects(this);
}

void* CControlUI::GetInterface(std::string_view name) {
    return name == "Control" ? this : nullptr;
}

void CControlUI::SetName(std::string name) {
    m_sName = std::move(name);
}

void CControlUI::SetText(std::string text) {
    if (m_sText == text) return;
    m_sText = std::move(text);
    Invalidate();
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    m_pManager = manager;
    m_pParent = parent;
    if (init && parent) SetInternVisible(parent->IsVisible());
    if (init && manager) DoInit();
}

void CControlUI::SetPos(RECT rc) {
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    m_rcItem = rc;
    m_bUpdateNeeded = false;
}

SIZE CControlUI::EstimateSize(SIZE) {
    return m_cxyFixed;
}

void CControlUI::SetFixedWidth(LONG cx) {
    if (cx < 0) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(LONG cy) {
    if (cy < 0) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetPadding(const RECT& rc) {
    m_rcPadding = rc;
    NeedParentUpdate();
}

void CControlUI::SetFloat(bool f) {
    m_bFloat = f;
    NeedParentUpdate();
}

void CControlUI::SetFloatPos(const RECT& rc) {
    m_rcFloatPos = rc;
    LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w > 0) m_cxyFixed.cx = w;
    if (h > 0) m_cxyFixed.cy = h;
    NeedParentUpdate();
}

void CControlUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    m_bVisible = visible;
    if (m_bFocused && !visible && m_pManager) m_pManager->SetFocus(nullptr);
    NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
    m_bInternVisible = visible;
}

void CControlUI::SetEnabled(bool enabled) {
    if (m_bEnabled == enabled) return;
    m_bEnabled = enabled;
    Invalidate();
}

void CControlUI::SetFocus() {
    if (m_pManager) m_pManager->SetFocus(this);
}

void CControlUI::SetBkColor(UiColor c) {
    m_dwBackColor = c;
    Invalidate();
}
void CControlUI::SetBorderColor(UiColor c) {
    m_dwBorderColor = c;
    Invalidate();
}
void CControlUI::SetBorderSize(int size) {
    m_nBorderSize = std::max(0, size);
    Invalidate();
}
void CControlUI::SetBkImage(std::string image) {
    m_sBkImage = std::move(image);
    Invalidate();
}

void CControlUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
    if (m_pParent)
        m_pParent->NeedUpdate();
    else
        NeedUpdate();
}

void CControlUI::Invalidate() {
    if (m_pManager) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "name")
        SetName(std::string(value));
    else if (name == "text")
        SetText(std::string(value));
    else if (name == "tooltip")
        m_sToolTip = value;
    else if (name == "userdata")
        SetUserData(std::string(value));
    else if (name == "pos")
        SetFloatPos(ParseRect(value));
    else if (name == "padding")
        SetPadding(ParseRect(value));
    else if (name == "bkcolor" || name == "bkcolor1")
        SetBkColor(ParseColor(value));
    else if (name == "bordercolor")
        SetBorderColor(ParseColor(value));
    else if (name == "bordersize")
        SetBorderSize(static_cast<int>(ParseSize(value).cx));
    else if (name == "bkimage")
        SetBkImage(std::string(value));
    else if (name == "width")
        SetFixedWidth(ParseSize(value).cx);
    else if (name == "height")
        SetFixedHeight(ParseSize(value).cx);
    else if (name == "minwidth")
        m_cxyMin.cx = ParseSize(value).cx;
    else if (name == "minheight")
        m_cxyMin.cy = ParseSize(value).cx;
    else if (name == "maxwidth")
        m_cxyMax.cx = ParseSize(value).cx;
    else if (name == "maxheight")
        m_cxyMax.cy = ParseSize(value).cx;
    else if (name == "enabled")
        SetEnabled(ParseBool(value));
    else if (name == "mouse")
        SetMouseEnabled(ParseBool(value));
    else if (name == "visible")
        SetVisible(ParseBool(value));
    else if (name == "float")
        SetFloat(ParseBool(value));
    else if (name == "menu")
        SetContextMenuUsed(ParseBool(value));
    // Unknown attributes are skin data the kit does not use.
}

void CControlUI::ApplyAttributeList(std::string_view list) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r'))
            ++i;
        std::size_t eq = list.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string key = Trim(list.substr(i, eq - i));
        std::size_t q = eq + 1;
        while (q < list.size() && list[q] == ' ')
            ++q;
        if (q >= list.size()) break;
        std::string value;
        std::size_t end;
        if (list.substr(q).starts_with("&quot;")) {
            end = list.find("&quot;", q + 6);
            if (end == std::string_view::npos) break;
            value = list.substr(q + 6, end - q - 6);
            i = end + 6;
        } else if (list[q] == '"') {
            end = list.find('"', q + 1);
            if (end == std::string_view::npos) break;
            value = list.substr(q + 1, end - q - 1);
            i = end + 1;
        } else
            break;
        SetAttribute(key, value);
    }
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
    return m_bMouseEnabled ? this : nullptr;
}

CControlUI* CControlUI::FindControl(const std::function<bool(CControlUI*)>& visit) {
    return visit(this) ? this : nullptr;
}

void CControlUI::DoPaint(IRenderTarget& target, const RECT& rcPaint) {
    if (!Intersects(rcPaint, m_rcItem)) return;
    PaintBkColor(target);
    PaintBkImage(target);
    PaintStatusImage(target);
    PaintText(target);
    PaintBorder(target);
}

void CControlUI::PaintBkColor(IRenderTarget& target) {
    if (m_dwBackColor != 0) target.FillRect(m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(IRenderTarget& target) {
    if (!m_sBkImage.empty()) DrawImage(target, m_sBkImage);
}

void CControlUI::PaintBorder(IRenderTarget& target) {
    if (m_nBorderSize > 0 && m_dwBorderColor != 0) target.DrawRect(m_rcItem, m_nBorderSize, m_dwBorderColor);
}

bool CControlUI::DrawImage(IRenderTarget& target, const std::string& image) {
    if (image.empty() || !m_pManager) return false;
    TImageAttr attr = ParseImageString(image);
    const UiImage* img = m_pManager->GetImage(attr.file, attr.mask);
    if (!img) return false;
    RECT src = attr.hasSource ? attr.source : RECT{0, 0, img->width, img->height};
    src.left = std::clamp<LONG>(src.left, 0, img->width);
    src.right = std::clamp<LONG>(src.right, src.left, img->width);
    src.top = std::clamp<LONG>(src.top, 0, img->height);
    src.bottom = std::clamp<LONG>(src.bottom, src.top, img->height);
    if (IsRectEmpty(src)) return false;
    RECT dest = m_rcItem;
    if (attr.hasDest) {
        dest = Offset(attr.dest, m_rcItem.left, m_rcItem.top);
        dest.right = std::min(dest.right, m_rcItem.right);
        dest.bottom = std::min(dest.bottom, m_rcItem.bottom);
    }
    if (IsRectEmpty(dest)) return false;
    target.DrawImage(*img, dest, src, attr.corner, attr.hole, attr.fade);
    return true;
}

const TFontInfo& CControlUI::ResolveFont(int index) const {
    return m_pManager ? m_pManager->GetFont(index) : FallbackFont();
}

void CControlUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_CONTEXTMENU && m_bMenuUsed && m_pManager) {
        m_pManager->SendNotify(this, "menu", event.wParam, event.lParam);
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL && m_pParent) {
        m_pParent->DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_SETFOCUS) m_bFocused = true;
    if (event.Type == UIEVENT_KILLFOCUS) m_bFocused = false;
}

bool CControlUI::TrackHover(const TEventUI& event, bool& hot) {
    if (event.Type == UIEVENT_MOUSELEAVE) {
        hot = false;
        Invalidate();
    } else if (event.Type == UIEVENT_MOUSEENTER) {
        if (IsEnabled()) {
            hot = true;
            Invalidate();
        }
    } else {
        return false;
    }
    return true;
}

bool CControlUI::Activate() {
    return IsVisible() && IsEnabled();
}

// ---------------------------------------------------------------- label, text

void* CLabelUI::GetInterface(std::string_view name) {
    return name == "Label" ? this : CControlUI::GetInterface(name);
}

void CLabelUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "align") {
        m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
        if (value.find("center") != std::string_view::npos) m_uTextStyle |= DT_CENTER;
        if (value.find("right") != std::string_view::npos) m_uTextStyle |= DT_RIGHT;
    } else if (name == "valign") {
        m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
        if (value.find("vcenter") != std::string_view::npos || value == "center") m_uTextStyle |= DT_VCENTER;
        if (value.find("bottom") != std::string_view::npos) m_uTextStyle |= DT_BOTTOM;
    } else if (name == "endellipsis") {
        if (ParseBool(value))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == "multiline" || name == "wordbreak") {
        if (ParseBool(value)) {
            m_uTextStyle &= ~DT_SINGLELINE;
            m_uTextStyle |= DT_WORDBREAK;
        } else {
            m_uTextStyle &= ~DT_WORDBREAK;
            m_uTextStyle |= DT_SINGLELINE;
        }
    } else if (name == "font")
        SetFont(static_cast<int>(ParseSize(value).cx));
    else if (name == "textcolor")
        SetTextColor(ParseColor(value));
    else if (name == "disabledtextcolor")
        m_dwDisabledTextColor = ParseColor(value);
    else if (name == "textpadding")
        m_rcTextPadding = ParseRect(value);
    else if (name == "showhtml")
        m_bShowHtml = ParseBool(value);
    else if (name == "autocalcwidth")
        m_bAutoCalcWidth = ParseBool(value);
    else
        CControlUI::SetAttribute(name, value);
}

SIZE CLabelUI::EstimateSize(SIZE available) {
    SIZE sz = CControlUI::EstimateSize(available);
    if (m_bAutoCalcWidth && m_pManager && GetBackend()) {
        SIZE text = GetBackend()->MeasureText(m_sText, ResolveFont(m_iFont), 9999);
        sz.cx = text.cx + m_rcTextPadding.left + m_rcTextPadding.right;
    }
    return sz;
}

UiColor CLabelUI::CurrentTextColor() const {
    if (!IsEnabled()) {
        if (m_dwDisabledTextColor) return m_dwDisabledTextColor;
        return m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
    }
    if (m_dwTextColor) return m_dwTextColor;
    return m_pManager ? m_pManager->GetDefaultTextColor() : 0xFF000000;
}

void CLabelUI::PaintText(IRenderTarget& target) {
    if (m_sText.empty()) return;
    RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
            m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
    target.DrawText(m_sText, rc, ResolveFont(m_iFont), CurrentTextColor(), m_uTextStyle);
}

CTextUI::CTextUI() {
    m_uTextStyle = DT_WORDBREAK;
}

void* CTextUI::GetInterface(std::string_view name) {
    return name == "Text" ? this : CLabelUI::GetInterface(name);
}

// ---------------------------------------------------------------- button

CButtonUI::CButtonUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

void* CButtonUI::GetInterface(std::string_view name) {
    return name == "Button" ? this : CLabelUI::GetInterface(name);
}

void CButtonUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "normalimage")
        SetNormalImage(std::string(value));
    else if (name == "hotimage")
        SetHotImage(std::string(value));
    else if (name == "pushedimage")
        SetPushedImage(std::string(value));
    else if (name == "focusedimage")
        m_sFocusedImage = value;
    else if (name == "disabledimage")
        SetDisabledImage(std::string(value));
    else if (name == "hottextcolor")
        m_dwHotTextColor = ParseColor(value);
    else if (name == "pushedtextcolor")
        m_dwPushedTextColor = ParseColor(value);
    else
        CLabelUI::SetAttribute(name, value);
}

void CButtonUI::SetEnabled(bool enabled) {
    if (!enabled) {
        m_bHot = false;
        m_bPushed = false;
        m_bCaptured = false;
    }
    CLabelUI::SetEnabled(enabled);
}

std::string CButtonUI::CurrentStatusImage() const {
    if (!IsEnabled() && !m_sDisabledImage.empty()) return m_sDisabledImage;
    if (m_bPushed && !m_sPushedImage.empty()) return m_sPushedImage;
    if (m_bHot && !m_sHotImage.empty()) return m_sHotImage;
    return m_sNormalImage;
}

void CButtonUI::PaintStatusImage(IRenderTarget& target) {
    DrawImage(target, CurrentStatusImage());
}

void CButtonUI::PaintText(IRenderTarget& target) {
    if (m_sText.empty()) return;
    UiColor color = CurrentTextColor();
    if (IsEnabled()) {
        if (m_bPushed && m_dwPushedTextColor)
            color = m_dwPushedTextColor;
        else if (m_bHot && m_dwHotTextColor)
            color = m_dwHotTextColor;
    }
    RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
            m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
    target.DrawText(m_sText, rc, ResolveFont(m_iFont), color, m_uTextStyle);
}

void CButtonUI::DoEvent(TEventUI& event) {
    if (TrackHover(event, m_bHot)) return;
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (IsEnabled() && PtInRect(m_rcItem, event.ptMouse)) {
            m_bPushed = true;
            m_bCaptured = true;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_bCaptured) {
            bool inside = PtInRect(m_rcItem, event.ptMouse);
            if (inside != m_bPushed) {
                m_bPushed = inside;
                Invalidate();
            }
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_bCaptured) {
            bool inside = PtInRect(m_rcItem, event.ptMouse);
            m_bCaptured = false;
            m_bPushed = false;
            Invalidate();
            // The click handler may remove this button: nothing after it.
            if (inside) Activate();
        }
        return;
    default:
        CLabelUI::DoEvent(event);
    }
}

bool CButtonUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, "click");
    return true;
}

// ---------------------------------------------------------------- option

COptionUI::~COptionUI() {
    if (!m_sGroup.empty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroup, this);
}

void* COptionUI::GetInterface(std::string_view name) {
    return name == "Option" ? this : CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    if (m_pManager && m_pManager != manager && !m_sGroup.empty())
        m_pManager->RemoveOptionGroup(m_sGroup, this);
    CButtonUI::SetManager(manager, parent, init);
    if (init && manager && !m_sGroup.empty()) {
        manager->AddOptionGroup(m_sGroup, this);
        if (m_bSelected) Selected(true, false);
    }
}

void COptionUI::SetGroup(std::string group) {
    if (group == m_sGroup) return;
    if (m_pManager && !m_sGroup.empty()) m_pManager->RemoveOptionGroup(m_sGroup, this);
    m_sGroup = std::move(group);
    if (m_pManager && !m_sGroup.empty()) {
        m_pManager->AddOptionGroup(m_sGroup, this);
        if (m_bSelected) Selected(true, false);
    }
}

void COptionUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "group")
        SetGroup(std::string(value));
    else if (name == "selected")
        Selected(ParseBool(value), false);
    else if (name == "selectedimage")
        m_sSelectedImage = value;
    else if (name == "selectedhotimage")
        m_sSelectedHotImage = value;
    else if (name == "selectedtextcolor")
        m_dwSelectedTextColor = ParseColor(value);
    else if (name == "bindtablayoutname")
        m_sBindTabLayoutName = value;
    else if (name == "bindtabindex")
        m_iBindTabIndex = static_cast<int>(ParseSize(value).cx);
    else
        CButtonUI::SetAttribute(name, value);
}

void COptionUI::Selected(bool selected, bool notify) {
    if (m_bSelected == selected) return;
    m_bSelected = selected;
    Invalidate();
    if (!m_pManager) return;
    if (selected && !m_sGroup.empty()) {
        if (auto* group = m_pManager->GetOptionGroup(m_sGroup)) {
            auto peers = *group;
            for (auto* c : peers) {
                auto* opt = static_cast<COptionUI*>(c->GetInterface("Option"));
                if (opt && opt != this && opt->IsSelected()) opt->Selected(false, false);
            }
        }
    }
    if (selected && !m_sBindTabLayoutName.empty() && m_iBindTabIndex >= 0) {
        if (auto* c = m_pManager->FindControl(m_sBindTabLayoutName))
            if (auto* tab = static_cast<CTabLayoutUI*>(c->GetInterface("TabLayout")))
                tab->SelectItem(m_iBindTabIndex);
    }
    if (notify) m_pManager->SendNotify(this, "selectchanged");
}

bool COptionUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (!m_sGroup.empty())
        Selected(true);
    else
        Selected(!m_bSelected);
    if (m_pManager) m_pManager->SendNotify(this, "click");
    return true;
}

std::string COptionUI::CurrentStatusImage() const {
    if (!IsEnabled() && !m_sDisabledImage.empty()) return m_sDisabledImage;
    if (m_bSelected) {
        if (m_bHot && !m_sSelectedHotImage.empty()) return m_sSelectedHotImage;
        if (!m_sSelectedImage.empty()) return m_sSelectedImage;
    }
    return CButtonUI::CurrentStatusImage();
}

void COptionUI::PaintText(IRenderTarget& target) {
    if (m_bSelected && m_dwSelectedTextColor && IsEnabled() && !m_sText.empty()) {
        RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
                m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
        target.DrawText(m_sText, rc, ResolveFont(m_iFont), m_dwSelectedTextColor, m_uTextStyle);
        return;
    }
    CButtonUI::PaintText(target);
}

CCheckBoxUI::CCheckBoxUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
}

void* CCheckBoxUI::GetInterface(std::string_view name) {
    return name == "CheckBox" ? this : COptionUI::GetInterface(name);
}

CRadioBoxUI::CRadioBoxUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
}

void* CRadioBoxUI::GetInterface(std::string_view name) {
    return name == "RadioBox" ? this : COptionUI::GetInterface(name);
}

// ---------------------------------------------------------------- edit

CEditUI::CEditUI() {
    m_rcTextPadding = {4, 0, 4, 0};
}

CEditUI::~CEditUI() = default;

void* CEditUI::GetInterface(std::string_view name) {
    return name == "Edit" ? this : CLabelUI::GetInterface(name);
}

void CEditUI::SetText(std::string text) {
    if (m_sText == text) return;
    m_sText = std::move(text);
    if (m_native) m_native->SetText(m_sText);
    Invalidate();
}

void CEditUI::OnNativeTextChanged(std::string text) {
    if (m_sText == text) return;
    m_sText = std::move(text);
    if (m_pManager) m_pManager->SendNotify(this, "textchanged");
}

void CEditUI::EnsureNative() {
    if (m_native || !m_pManager || !m_pManager->GetPaintWindow() || !GetBackend()) return;
    m_native = GetBackend()->CreateEdit(m_pManager->GetPaintWindow(), this);
    if (!m_native) return;
    m_native->SetText(m_sText);
    m_native->SetReadOnly(m_bReadOnly);
    m_native->SetPassword(m_bPassword);
    m_native->SetEnabled(IsEnabled());
    m_native->SetVisible(IsVisible());
}

void CEditUI::SetPos(RECT rc) {
    CLabelUI::SetPos(rc);
    EnsureNative();
    if (m_native) {
        m_native->SetRect({rc.left + m_rcTextPadding.left, rc.top + m_rcTextPadding.top,
                           rc.right - m_rcTextPadding.right, rc.bottom - m_rcTextPadding.bottom});
        m_native->SetVisible(IsVisible());
    }
}

void CEditUI::SetVisible(bool visible) {
    CLabelUI::SetVisible(visible);
    if (m_native) m_native->SetVisible(IsVisible());
}

void CEditUI::SetInternVisible(bool visible) {
    CLabelUI::SetInternVisible(visible);
    if (m_native) m_native->SetVisible(IsVisible());
}

void CEditUI::SetEnabled(bool enabled) {
    CLabelUI::SetEnabled(enabled);
    if (m_native) m_native->SetEnabled(enabled);
}

void CEditUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    if (manager != m_pManager) m_native.reset();
    CLabelUI::SetManager(manager, parent, init);
}

void CEditUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "readonly") {
        m_bReadOnly = ParseBool(value);
        if (m_native) m_native->SetReadOnly(m_bReadOnly);
    } else if (name == "password") {
        m_bPassword = ParseBool(value);
        if (m_native) m_native->SetPassword(m_bPassword);
    } else
        CLabelUI::SetAttribute(name, value);
}

void CEditUI::PaintText(IRenderTarget& target) {
    if (m_native) return; // the native edit draws its own text
    CLabelUI::PaintText(target);
}

// ---------------------------------------------------------------- web browser

CWebBrowserUI::~CWebBrowserUI() = default;

void* CWebBrowserUI::GetInterface(std::string_view name) {
    return name == "WebBrowser" ? this : CControlUI::GetInterface(name);
}

void CWebBrowserUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "homepage")
        m_sHomePage = value;
    else if (name == "autonavi")
        m_bAutoNavi = ParseBool(value);
    else if (name == "menu")
        m_bContextMenu = ParseBool(value);
    else
        CControlUI::SetAttribute(name, value);
}

INativeWebView* CWebBrowserUI::GetWebBrowser() {
    return m_browser.get();
}

bool CWebBrowserUI::CreateBrowser() {
    if (m_browser) return true;
    if (!m_pManager || !m_pManager->GetPaintWindow() || !GetBackend()) return false;
    m_browser = GetBackend()->CreateWebView(m_pManager->GetPaintWindow(), this);
    if (!m_browser) return false;
    m_browser->SetRect(m_rcItem);
    m_browser->SetVisible(IsVisible());
    return true;
}

void CWebBrowserUI::Navigate2(const std::string& url) {
    // Addresses from outside (service replies, pages) never open other schemes.
    if (!IsAllowedNavigation(url)) return;
    if (CreateBrowser()) m_browser->Navigate(url);
}

bool CWebBrowserUI::FireBeforeNavigate2(const std::string& url, bool userClick) {
    if (!IsAllowedNavigation(url)) return true;
    bool cancel = false;
    if (m_pEventHandler) {
        m_bUserNavigation = userClick;
        m_pEventHandler->BeforeNavigate2(this, url, cancel);
        m_bUserNavigation = false;
    }
    return cancel;
}
void CWebBrowserUI::FireNavigateError(const std::string& url, const std::string& frame, int status) {
    bool cancel = false;
    if (m_pEventHandler) m_pEventHandler->NavigateError(this, url, frame, status, cancel);
}
void CWebBrowserUI::FireNavigateComplete2(const std::string& url) {
    if (m_pEventHandler) m_pEventHandler->NavigateComplete2(this, url);
}
void CWebBrowserUI::FireCommandStateChange(long command, bool enabled) {
    if (m_pEventHandler) m_pEventHandler->CommandStateChange(this, command, enabled);
}
void CWebBrowserUI::GoBack() {
    if (m_browser) m_browser->GoBack();
}
void CWebBrowserUI::GoForward() {
    if (m_browser) m_browser->GoForward();
}
void CWebBrowserUI::Refresh() {
    if (m_browser) m_browser->Refresh();
}
void CWebBrowserUI::Stop() {
    if (m_browser) m_browser->Stop();
}

void CWebBrowserUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    if (m_bAutoNavi && !m_browser && !m_sHomePage.empty()) Navigate2(m_sHomePage);
    if (m_browser) {
        m_browser->SetRect(rc);
        m_browser->SetVisible(IsVisible());
    }
}

void CWebBrowserUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    if (m_browser) m_browser->SetVisible(IsVisible());
}

void CWebBrowserUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    if (m_browser) m_browser->SetVisible(IsVisible());
}

void CWebBrowserUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    if (manager != m_pManager) m_browser.reset();
    CControlUI::SetManager(manager, parent, init);
}

} // namespace UiLib
