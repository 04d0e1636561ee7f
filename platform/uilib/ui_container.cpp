#include "uilib/ui_control.h"

#include "uilib/ui_manager.h"

#include <algorithm>

namespace UiLib {

// ---------------------------------------------------------------- container

CContainerUI::~CContainerUI() {
    // Children go first so they can still reach the manager while dying.
    auto items = std::move(m_items);
    m_items.clear();
    if (m_bAutoDestroy)
        for (auto* c : items)
            delete c;
}

void* CContainerUI::GetInterface(std::string_view name) {
    if (name == "Container" || name == "IContainer") return this;
    return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_items[static_cast<std::size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
    auto it = std::find(m_items.begin(), m_items.end(), control);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
    if (!control || index < 0 || index > GetCount()) return false;
    m_items.insert(m_items.begin() + index, control);
    if (m_pManager)
        m_pManager->InitControls(control, this);
    else
        control->SetManager(nullptr, this, false);
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control) {
    return RemoveAt(GetItemIndex(control));
}

bool CContainerUI::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return false;
    CControlUI* c = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    if (m_bAutoDestroy) delete c;
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    auto items = std::move(m_items);
    m_items.clear();
    if (m_bAutoDestroy)
        for (auto* c : items)
            delete c;
    m_scrollPos = 0;
    NeedUpdate();
}

void CContainerUI::SetInset(const RECT& rc) {
    m_rcInset = rc;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
    m_iChildPadding = padding;
    NeedUpdate();
}

void CContainerUI::EnableScrollBar(bool vertical, bool) {
    m_bScrollV = vertical;
    NeedUpdate();
}

void CContainerUI::SetScrollPos(LONG pos) {
    pos = std::clamp<LONG>(pos, 0, m_scrollRange);
    if (pos == m_scrollPos) return;
    m_scrollPos = pos;
    NeedUpdate();
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CControlUI::SetManager(manager, parent, init);
    for (auto* c : m_items)
        c->SetManager(manager, this, init);
}

void CContainerUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    CControlUI::SetVisible(visible);
    for (auto* c : m_items)
        c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    for (auto* c : m_items)
        c->SetInternVisible(IsVisible());
}

void CContainerUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "inset")
        SetInset(ParseRect(value));
    else if (name == "childpadding")
        SetChildPadding(static_cast<int>(ParseSize(value).cx));
    else if (name == "vscrollbar")
        EnableScrollBar(ParseBool(value));
    else
        CControlUI::SetAttribute(name, value);
}

RECT CContainerUI::InnerRect() const {
    RECT rc{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
            m_rcItem.bottom - m_rcInset.bottom};
    if (m_scrollRange > 0) rc.right -= kScrollBarWidth;
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

void CContainerUI::PlaceFloat(CControlUI* child) {
    const RECT& fp = child->GetFloatPos();
    RECT rc{m_rcItem.left + fp.left, m_rcItem.top + fp.top, m_rcItem.left + fp.right,
            m_rcItem.top + fp.bottom};
    SIZE sz = child->EstimateSize({RectWidth(m_rcItem), RectHeight(m_rcItem)});
    if (rc.right <= rc.left && sz.cx > 0) rc.right = rc.left + sz.cx;
    if (rc.bottom <= rc.top && sz.cy > 0) rc.bottom = rc.top + sz.cy;
    child->SetPos(rc);
}

void CContainerUI::UpdateScroll(LONG contentSize, LONG available) {
    LONG range = m_bScrollV ? std::max<LONG>(0, contentSize - available) : 0;
    m_scrollRange = range;
    m_scrollPos = std::clamp<LONG>(m_scrollPos, 0, range);
}

void CContainerUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayOutOverlaid(true);
}

void CContainerUI::LayOutOverlaid(bool sized) {
    RECT inner = InnerRect();
    for (auto* c : m_items) {
        if (!c->IsOwnVisible()) continue;
        if (c->IsFloat()) {
            PlaceFloat(c);
            continue;
        }
        const RECT& p = c->GetPadding();
        const SIZE sz = sized ? c->EstimateSize({RectWidth(inner), RectHeight(inner)}) : SIZE{};
        RECT r{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom};
        if (sz.cx > 0) r.right = std::min(r.right, r.left + sz.cx);
        if (sz.cy > 0) r.bottom = std::min(r.bottom, r.top + sz.cy);
        c->SetPos(r);
    }
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (auto* found = (*it)->FindControlAt(pt)) return found;
    return m_bMouseEnabled ? this : nullptr;
}

CControlUI* CContainerUI::FindControl(const std::function<bool(CControlUI*)>& visit) {
    if (visit(this)) return this;
    for (auto* c : m_items)
        if (auto* found = c->FindControl(visit)) return found;
    return nullptr;
}

void CContainerUI::DoPaint(IRenderTarget& target, const RECT& rcPaint) {
    RECT clip;
    if (!IntersectRect(clip, rcPaint, m_rcItem)) return;
    CControlUI::DoPaint(target, rcPaint);
    target.PushClip(clip);
    for (auto* c : m_items)
        if (c->IsVisible() && Intersects(clip, c->GetPos())) c->DoPaint(target, clip);
    target.PopClip();
    if (m_scrollRange > 0) {
        // A plain track and thumb at the right edge.
        RECT track{m_rcItem.right - m_rcInset.right - kScrollBarWidth, m_rcItem.top + m_rcInset.top,
                   m_rcItem.right - m_rcInset.right, m_rcItem.bottom - m_rcInset.bottom};
        target.FillRect(track, 0x20000000);
        LONG h = RectHeight(track), content = h + m_scrollRange;
        LONG thumbH = std::max<LONG>(16, h * h / std::max<LONG>(1, content));
        LONG thumbTop = track.top + (h - thumbH) * m_scrollPos / std::max<LONG>(1, m_scrollRange);
        target.FillRect({track.left + 1, thumbTop, track.right - 1, thumbTop + thumbH}, 0x80607890);
    }
}

void CContainerUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL && m_scrollRange > 0) {
        // One wheel notch moves three lines of 20 pixels.
        LONG delta = -static_cast<LONG>(static_cast<SHORT>(HIWORD(event.wParam))) / 120 * 60;
        SetScrollPos(m_scrollPos + delta);
        return;
    }
    CControlUI::DoEvent(event);
}

// ---------------------------------------------------------------- layouts

namespace {

// The axis a line layout stacks its children along ("along") and the one it
// fits them to ("across"): the vertical layout runs along y, the horizontal one
// along x, and everything else about them is the same.
struct LineAxis {
    bool vertical;

    LONG& Along(SIZE& s) const { return vertical ? s.cy : s.cx; }
    LONG Along(const SIZE& s) const { return vertical ? s.cy : s.cx; }
    LONG Across(const SIZE& s) const { return vertical ? s.cx : s.cy; }
    LONG MinAlong(const CControlUI* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
    LONG MaxAlong(const CControlUI* c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
    LONG MinAcross(const CControlUI* c) const { return vertical ? c->GetMinWidth() : c->GetMinHeight(); }
    LONG MaxAcross(const CControlUI* c) const { return vertical ? c->GetMaxWidth() : c->GetMaxHeight(); }
    // The near and far edges of a rectangle along and across.
    LONG Lead(const RECT& r) const { return vertical ? r.top : r.left; }
    LONG Trail(const RECT& r) const { return vertical ? r.bottom : r.right; }
    LONG CrossLead(const RECT& r) const { return vertical ? r.left : r.top; }
    LONG CrossTrail(const RECT& r) const { return vertical ? r.right : r.bottom; }
    RECT Place(LONG along, LONG across, LONG length, LONG thickness) const {
        return vertical ? RECT{across, along, across + thickness, along + length}
                        : RECT{along, across, along + length, across + thickness};
    }
};

// A size held between a minimum and a maximum; a maximum below the minimum gives way.
LONG WithinLimits(LONG size, LONG lo, LONG hi) {
    return std::clamp<LONG>(size, lo, std::max(lo, hi));
}

} // namespace

void CContainerUI::LayOutLine(bool vertical) {
    const LineAxis axis{vertical};
    const bool scrolls = vertical; // only a vertical line has a scroll bar
    if (!scrolls) m_scrollRange = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const RECT inner = InnerRect();
        const SIZE available{RectWidth(inner), RectHeight(inner)};
        struct Slot {
            CControlUI* c;
            SIZE sz;
        };
        std::vector<Slot> slots;
        LONG fixed = 0;
        int stretch = 0;
        for (auto* c : m_items) {
            if (!c->IsOwnVisible() || c->IsFloat()) continue;
            SIZE sz = c->EstimateSize(available);
            const RECT& p = c->GetPadding();
            LONG& along = axis.Along(sz);
            if (along == 0) {
                ++stretch;
                fixed += axis.MinAlong(c);
            } else {
                along = WithinLimits(along, axis.MinAlong(c), axis.MaxAlong(c));
                fixed += along;
            }
            fixed += axis.Lead(p) + axis.Trail(p);
            slots.push_back({c, sz});
        }
        if (!slots.empty()) fixed += m_iChildPadding * static_cast<LONG>(slots.size() - 1);
        if (scrolls) {
            const LONG oldRange = m_scrollRange;
            UpdateScroll(fixed, axis.Along(available));
            if (pass == 0 && (m_scrollRange > 0) != (oldRange > 0)) continue; // the scroll bar came or went
        }
        LONG spare = std::max<LONG>(0, axis.Along(available) - fixed);
        LONG at = axis.Lead(inner) - (scrolls ? m_scrollPos : 0);
        int stretchLeft = stretch;
        for (auto& s : slots) {
            const RECT& p = s.c->GetPadding();
            LONG length = axis.Along(s.sz);
            if (length == 0) {
                const LONG least = axis.MinAlong(s.c);
                const LONG share = stretchLeft > 0 ? spare / stretchLeft : 0;
                length = WithinLimits(least + share, least, axis.MaxAlong(s.c));
                spare -= length - least;
                --stretchLeft;
            }
            LONG thickness = axis.Across(s.sz) > 0
                                 ? axis.Across(s.sz)
                                 : axis.Across(available) - axis.CrossLead(p) - axis.CrossTrail(p);
            thickness = WithinLimits(thickness, axis.MinAcross(s.c), axis.MaxAcross(s.c));
            at += axis.Lead(p);
            s.c->SetPos(axis.Place(at, axis.CrossLead(inner) + axis.CrossLead(p), length, thickness));
            at += length + axis.Trail(p) + m_iChildPadding;
        }
        break;
    }
    for (auto* c : m_items)
        if (c->IsOwnVisible() && c->IsFloat()) PlaceFloat(c);
}

void* CVerticalLayoutUI::GetInterface(std::string_view name) {
    return name == "VerticalLayout" ? this : CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayOutLine(true);
}

void* CHorizontalLayoutUI::GetInterface(std::string_view name) {
    return name == "HorizontalLayout" ? this : CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayOutLine(false);
}

void* CTabLayoutUI::GetInterface(std::string_view name) {
    return name == "TabLayout" ? this : CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    int before = GetCount();
    if (!CContainerUI::AddAt(control, index)) return false;
    // Keep the selected page selected when a page goes in front of it.
    if (m_iCurSel < 0)
        m_iCurSel = 0;
    else if (index <= m_iCurSel && m_iCurSel < before)
        ++m_iCurSel;
    for (int i = 0; i < GetCount(); ++i)
        m_items[static_cast<std::size_t>(i)]->SetVisible(i == m_iCurSel);
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
    int index = GetItemIndex(control);
    if (!CContainerUI::RemoveAt(index)) return false;
    if (m_iCurSel >= GetCount()) m_iCurSel = GetCount() - 1;
    for (int i = 0; i < GetCount(); ++i)
        m_items[static_cast<std::size_t>(i)]->SetVisible(i == m_iCurSel);
    return true;
}

void CTabLayoutUI::RemoveAll() {
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    if (index == m_iCurSel) return true;
    int old = m_iCurSel;
    m_iCurSel = index;
    for (int i = 0; i < GetCount(); ++i)
        m_items[static_cast<std::size_t>(i)]->SetVisible(i == index);
    NeedUpdate();
    if (m_pManager) m_pManager->SendNotify(this, "tabselect", static_cast<WPARAM>(index), old);
    return true;
}

void CTabLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    m_scrollRange = 0;
    LayOutOverlaid(false); // every page fills the whole tab
}

void CTabLayoutUI::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "selectedid") {
        int id = static_cast<int>(ParseSize(value).cx);
        if (GetCount() > 0)
            SelectItem(id);
        else
            m_iCurSel = id;
    } else
        CContainerUI::SetAttribute(name, value);
}

} // namespace UiLib
