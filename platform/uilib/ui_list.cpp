/*
 * Implements a vertical list whose rows are elements answering the "ListItem" interface, together
 * with that row element. The list keeps the selected index in m_iCurSel. On each insert or removal
 * it renumbers the rows and shifts the selection so it still points at the same row. A row finds
 * its owner through the "IListOwner" interface, and selecting a row routes through the owner's
 * SelectItem, which deselects the old row and sends "itemselect". Rows paint their background,
 * child controls and text with the colours, images and alignment the list stores in m_ListInfo
 * from its attributes.
 */
#include "uilib/ui_control.h"

#include "uilib/ui_manager.h"

#include <algorithm>

namespace UiLib {

// ---------------------------------------------------------------- list

CListUI::CListUI() = default;

void* CListUI::GetInterface(std::string_view name) {
    if (name == "List") return this;
    if (name == "IListOwner") return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(name);
}

bool CListUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

// Every row is renumbered, not just those after index, since insertion shifts later positions.
// Children without the ListItem interface are skipped but still take up an index.
bool CListUI::AddAt(CControlUI* control, int index) {
    if (!CVerticalLayoutUI::AddAt(control, index)) return false;
    for (int i = 0; i < GetCount(); ++i)
        if (auto* el = static_cast<CListContainerElementUI*>(GetItemAt(i)->GetInterface("ListItem"))) {
            el->SetOwner(this);
            el->SetIndex(i);
        }
    // Example: with selection 2, inserting at 1 makes the selection 3, while inserting at 3 leaves
    // it at 2.
    if (m_iCurSel >= index && m_iCurSel >= 0 && GetCount() > 1) ++m_iCurSel;
    return true;
}

bool CListUI::Remove(CControlUI* control) {
    int index = GetItemIndex(control);
    if (index < 0) return false;
    // The selection is adjusted before removal. Removing the selected row clears it, and removing
    // an earlier row shifts it down, so selection 3 becomes 2 after row 1 is removed.
    if (index == m_iCurSel)
        m_iCurSel = -1;
    else if (index < m_iCurSel)
        --m_iCurSel;
    if (!CVerticalLayoutUI::RemoveAt(index)) return false;
    for (int i = 0; i < GetCount(); ++i)
        if (auto* el = static_cast<CListContainerElementUI*>(GetItemAt(i)->GetInterface("ListItem")))
            el->SetIndex(i);
    return true;
}

bool CListUI::SelectItem(int index) {
    // Reselecting the current index counts as success and sends no notification.
    if (index == m_iCurSel) return true;
    int old = m_iCurSel;
    if (auto* prev = GetItemAt(old))
        if (auto* el = static_cast<CListContainerElementUI*>(prev->GetInterface("ListItem")))
            el->Select(false);
    auto* c = GetItemAt(index);
    auto* el = c ? static_cast<CListContainerElementUI*>(c->GetInterface("ListItem")) : nullptr;
    // A missing, hidden or disabled target leaves nothing selected, because the old row has
    // already been deselected.
    if (!el || !el->IsVisible() || !el->IsEnabled()) {
        m_iCurSel = -1;
        return false;
    }
    // m_iCurSel is set before el->Select(true). The row then finds the owner's GetCurSel equal to
    // its own index, so it sets its own flag instead of calling SelectItem again.
    m_iCurSel = index;
    el->Select(true);
    // wParam carries the new index and lParam the previous one, which is -1 when nothing was
    // selected.
    if (m_pManager) m_pManager->SendNotify(this, "itemselect", static_cast<WPARAM>(index), old);
    return true;
}

void CListUI::SetAttribute(std::string_view name, std::string_view value) {
    auto& info = m_ListInfo;
    if (name == "itemtextpadding")
        info.rcTextPadding = ParseRect(value);
    else if (name == "itemfont")
        info.nFont = static_cast<int>(ParseSize(value).cx);
    else if (name == "itemtextcolor")
        info.dwTextColor = ParseColor(value);
    else if (name == "itembkcolor")
        info.dwBkColor = ParseColor(value);
    else if (name == "itemselectedtextcolor")
        info.dwSelectedTextColor = ParseColor(value);
    else if (name == "itemselectedbkcolor")
        info.dwSelectedBkColor = ParseColor(value);
    else if (name == "itemhottextcolor")
        info.dwHotTextColor = ParseColor(value);
    else if (name == "itemhotbkcolor")
        info.dwHotBkColor = ParseColor(value);
    else if (name == "itemdisabledtextcolor")
        info.dwDisabledTextColor = ParseColor(value);
    else if (name == "itembkimage")
        info.sBkImage = value;
    else if (name == "itemhotimage")
        info.sHotImage = value;
    else if (name == "itemselectedimage")
        info.sSelectedImage = value;
    else if (name == "itemdisabledimage")
        info.sDisabledImage = value;
    else if (name == "itemshowhtml")
        info.bShowHtml = ParseBool(value);
    else if (name == "itemalign") {
        // Both alignment bits are cleared first so a later value replaces an earlier one. Any
        // value other than center or right leaves the text left-aligned.
        info.uTextStyle &= ~(DT_CENTER | DT_RIGHT);
        if (value == "center") info.uTextStyle |= DT_CENTER;
        if (value == "right") info.uTextStyle |= DT_RIGHT;
    } else
        CVerticalLayoutUI::SetAttribute(name, value);
}

void* CListContainerElementUI::GetInterface(std::string_view name) {
    if (name == "ListItem" || name == "ListContainerElement") return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CListContainerElementUI::SetOwner(CControlUI* owner) {
    m_pOwner = owner ? static_cast<IListOwnerUI*>(owner->GetInterface("IListOwner")) : nullptr;
}

bool CListContainerElementUI::Select(bool select) {
    if (!IsEnabled()) return false;
    // Selecting through an owner that has a different row selected hands the work to SelectItem,
    // which calls back here once the index matches.
    if (select && m_pOwner && m_pOwner->GetCurSel() != m_iIndex) return m_pOwner->SelectItem(m_iIndex);
    if (m_bSelected == select) return true;
    m_bSelected = select;
    Invalidate();
    return true;
}

bool CListContainerElementUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, "itemactivate");
    return true;
}

CControlUI* CListContainerElementUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
    // Returns the row itself and never a child, so clicks on child controls reach the row's
    // DoEvent.
    return m_bMouseEnabled ? this : nullptr;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    if (TrackHover(event, m_bHot)) return;
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            // "itemclick" is sent before Select, so listeners receive it ahead of "itemselect".
            if (m_pManager) m_pManager->SendNotify(this, "itemclick");
            Select();
            Invalidate();
        }
        return;
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) Activate();
        return;
    case UIEVENT_BUTTONUP:
        return;
    default:
        CHorizontalLayoutUI::DoEvent(event);
    }
}

void CListContainerElementUI::DrawItemBk(IRenderTarget& target) {
    if (!m_pOwner) return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    UiColor bk = info->dwBkColor;
    // Selected beats hot, and hot beats plain. A zero hot or selected colour counts as unset and
    // falls back, and a zero result skips the fill.
    if (m_bHot && info->dwHotBkColor) bk = info->dwHotBkColor;
    if (m_bSelected && info->dwSelectedBkColor) bk = info->dwSelectedBkColor;
    if (bk) target.FillRect(m_rcItem, bk);
    // Only one image is drawn, chosen in the order disabled, selected, hot, plain.
    if (!IsEnabled() && !info->sDisabledImage.empty())
        DrawImage(target, info->sDisabledImage);
    else if (m_bSelected && !info->sSelectedImage.empty())
        DrawImage(target, info->sSelectedImage);
    else if (m_bHot && !info->sHotImage.empty())
        DrawImage(target, info->sHotImage);
    else if (!info->sBkImage.empty())
        DrawImage(target, info->sBkImage);
}

void CListContainerElementUI::DrawItemText(IRenderTarget& target, const RECT& rcItem) {
    if (m_sText.empty() || !m_pOwner) return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    UiColor color = info->dwTextColor;
    // Later assignments win, so disabled beats selected, selected beats hot, and hot beats plain.
    if (m_bHot) color = info->dwHotTextColor;
    if (m_bSelected) color = info->dwSelectedTextColor;
    if (!IsEnabled()) color = info->dwDisabledTextColor;
    // Shrinks the item rectangle by the list's text padding on each side.
    RECT rc{rcItem.left + info->rcTextPadding.left, rcItem.top + info->rcTextPadding.top,
            rcItem.right - info->rcTextPadding.right, rcItem.bottom - info->rcTextPadding.bottom};
    target.DrawText(m_sText, rc, ResolveFont(info->nFont), color, info->uTextStyle | DT_SINGLELINE);
}

void CListContainerElementUI::DoPaint(IRenderTarget& target, const RECT& rcPaint) {
    // Rows outside the dirty rectangle are skipped. The rest paint in order: background first,
    // then child controls, then the text on top.
    if (!Intersects(rcPaint, m_rcItem)) return;
    DrawItemBk(target);
    CHorizontalLayoutUI::DoPaint(target, rcPaint);
    DrawItemText(target, m_rcItem);
}

} // namespace UiLib
