/*
 * Lays out and paints the message box's client area as 0x00RRGGBB pixels. Painter holds the font
 * in a 1 x 1 bitmap context used only for measuring. To draw a string, it renders the string into
 * a bitmap context of its own and copies that in, clipped to the picture. BoxPicture's constructor
 * takes the buttons from the box type, wraps and cuts the text to the screen size, then places the
 * buttons centred below the text. Paint and ButtonAt both use those stored rectangles, so what is
 * drawn and what is hit always agree.
 */
#include "gdi/msgbox_picture.h"

#include "gdi/cp932.h"
#include "win32/msgbox.h"

#include <algorithm>
#include <cstddef>

namespace msgbox {
namespace {

// COLORREF values from RGB keep red in the low byte; Pixel turns them into the picture's
// 0x00RRGGBB.
constexpr COLORREF kBackground = RGB(240, 240, 240);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kButtonFace = RGB(225, 225, 225);
constexpr COLORREF kButtonPressed = RGB(204, 228, 247);
constexpr COLORREF kButtonBorder = RGB(173, 173, 173);
constexpr COLORREF kFocusBorder = RGB(0, 120, 215);
constexpr int kMargin = 16;
constexpr int kMaxTextWidth = 560;
constexpr int kLineGap = 2;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 8;
constexpr int kMinWidth = 180;
// The last line of a text cut short: "…".
constexpr char kMore[] = "\x81\x63";

// The length of the CP932 character at the start of the text: 1 or 2 bytes.
size_t CharacterLength(std::string_view text) {
    // The text must not be empty. A lead byte that ends the text counts as one byte, so the trail
    // byte is never read past the end.
    return IsCp932Lead(static_cast<unsigned char>(text[0])) && text.size() > 1 ? 2 : 1;
}

DWORD Pixel(COLORREF c) {
    // Swaps red and blue: RGB(0, 120, 215) is 0x00D77800 and becomes 0x000078D7.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void Fill(std::vector<DWORD>& bits, int width, int x, int y, int w, int h, COLORREF color) {
    // Nothing is clipped here, so the rectangle must lie inside the picture; the button rectangles
    // always do.
    for (int row = y; row < y + h; ++row)
        std::fill_n(bits.begin() + static_cast<std::ptrdiff_t>(row) * width + x, w, Pixel(color));
}

void Frame(std::vector<DWORD>& bits, int width, int x, int y, int w, int h, COLORREF color) {
    // Four one-pixel edges: top, bottom, left, right.
    Fill(bits, width, x, y, w, 1, color);
    Fill(bits, width, x, y + h - 1, w, 1, color);
    Fill(bits, width, x, y, 1, h, color);
    Fill(bits, width, x + w - 1, y, 1, h, color);
}

// The lines of the text: broken at its line feeds (a CR before one is
// dropped) and wrapped where a line would be wider than maxWidth. Stops after
// `limit` lines.
std::vector<std::string> Lines(const Painter& painter, const std::string& text, int maxWidth, size_t limit) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (lines.size() < limit) {
        size_t end = text.find('\n', start);
        std::string_view line(text);
        line = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string current;
        int width = 0;
        for (size_t i = 0; i < line.size() && lines.size() < limit;) {
            std::string_view ch = line.substr(i, CharacterLength(line.substr(i)));
            i += ch.size();
            int w = painter.Width(ch);
            // A line breaks only when it already holds a character, so a character wider than
            // maxWidth still gets a line of its own and the loop always advances.
            if (!current.empty() && width + w > maxWidth) {
                lines.push_back(std::move(current));
                current.clear();
                width = 0;
            }
            current += ch;
            width += w;
        }
        // An empty text, or an empty line between two line feeds, still gives one empty line. The
        // limit can stop the text in the middle of a line.
        if (lines.size() < limit) lines.push_back(std::move(current));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace

int TextWidth(HDC dc, std::string_view cp932) {
    int width = 0;
    for (size_t i = 0; i < cp932.size();) {
        size_t n = CharacterLength(cp932.substr(i));
        auto code = static_cast<unsigned char>(cp932[i]);
        // Two-byte codes are lead * 256 + trail, the form GetCharABCWidthsA takes. A code the
        // query fails on adds no width.
        UINT c = n == 2 ? (code << 8 | static_cast<unsigned char>(cp932[i + 1])) : code;
        i += n;
        ABC abc{};
        if (GetCharABCWidthsA(dc, c, c, &abc)) width += abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
    }
    return width;
}

ButtonSet ButtonsOf(UINT type) {
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {{{IDOK, "OK"}, {IDCANCEL, Utf8ToCp932("キャンセル")}}, IDCANCEL};
    case MB_YESNO:
        return {{{IDYES, Utf8ToCp932("はい")}, {IDNO, Utf8ToCp932("いいえ")}}, 0};
    default:
        return {{{IDOK, "OK"}}, IDOK};
    }
}

int ClosedAnswer(UINT type) {
    ButtonSet set = ButtonsOf(type);
    // For MB_YESNO closeId is 0, so the close answers the last button, IDNO.
    return set.closeId ? set.closeId : set.buttons.back().id;
}

Painter::Painter() {
    // Only font queries run on this context, so one pixel is enough. Without metrics the line
    // height stays 16.
    m_measure = GdiCreateBitmapDC(1, 1);
    m_font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         Utf8ToCp932("ＭＳ ゴシック").c_str());
    if (m_font) SelectObject(m_measure, m_font);
    TEXTMETRICA tm{};
    m_height = GetTextMetricsA(m_measure, &tm) ? tm.tmHeight : 16;
}

Painter::~Painter() {
    DeleteDC(m_measure);
    if (m_font) DeleteObject(m_font);
}

int Painter::Width(std::string_view text) const {
    return TextWidth(m_measure, text);
}

void Painter::Text(std::vector<DWORD>& bits, int pictureWidth, int x, int y, const std::string& text,
                   COLORREF background) const {
    int w = Width(text);
    if (w <= 0 || text.empty()) return;
    // The temporary picture is exactly w x m_height, so its rows are w pixels apart in src. The
    // opaque background makes the copied cell match the area under it.
    HDC dc = GdiCreateBitmapDC(w, m_height);
    if (!dc) return;
    if (m_font) SelectObject(dc, m_font);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, background);
    SetTextColor(dc, kText);
    TextOutA(dc, 0, 0, text.data(), static_cast<int>(text.size()));
    const DWORD* src = GdiGetBits(dc, nullptr, nullptr);
    int pictureHeight = static_cast<int>(bits.size()) / pictureWidth;
    for (int row = 0; row < m_height; ++row)
        for (int col = 0; col < w; ++col) {
            int px = x + col, py = y + row;
            if (px >= 0 && px < pictureWidth && py >= 0 && py < pictureHeight)
                bits[static_cast<size_t>(py) * pictureWidth + px] = src[static_cast<size_t>(row) * w + col];
        }
    DeleteDC(dc);
}

BoxPicture::BoxPicture(const std::string& text, UINT type, int maxWidth, int maxHeight) {
    ButtonSet set = ButtonsOf(type);
    m_buttons = std::move(set.buttons);
    m_closeId = set.closeId;
    int lineStep = m_painter.LineHeight() + kLineGap;
    // The text has the room the screen leaves beside the margins, and above
    // the buttons; always at least one line.
    int textLimit = std::max(1, std::min(kMaxTextWidth, maxWidth - 2 * kMargin));
    // Below the text come one margin, the button row and a last margin, with one margin above the
    // text. With a line height of 16 and a height of 768: 768 - 48 - 23 = 697 pixels of room, and
    // (697 + 2) / 18 = 38 lines.
    int textRoom = maxHeight - 3 * kMargin - kButtonHeight;
    size_t maxLines = static_cast<size_t>(std::max(1, (textRoom + kLineGap) / lineStep));
    // One more line than fits is asked for; getting it shows the text was cut, and the last kept
    // line is then replaced by "…".
    m_lines = Lines(m_painter, text, textLimit, maxLines + 1);
    if (m_lines.size() > maxLines) {
        m_lines.resize(maxLines);
        m_lines.back() = kMore;
    }
    int textWidth = 0;
    for (const std::string& line : m_lines)
        textWidth = std::max(textWidth, m_painter.Width(line));
    int textHeight = static_cast<int>(m_lines.size()) * lineStep - kLineGap;
    // Starting at minus one gap gives n - 1 gaps for n buttons. OK and Cancel at 75 each: -8 + 83
    // + 83 = 158.
    int buttonsWidth = -kButtonGap;
    for (Button& b : m_buttons) {
        b.width = std::max(kButtonWidth, m_painter.Width(b.label) + 16);
        buttonsWidth += b.width + kButtonGap;
    }
    // With those two buttons the width is at least 158 + 32 = 190, and the row starts at (190 -
    // 158) / 2 = 16.
    m_width = std::max({textWidth + 2 * kMargin, buttonsWidth + 2 * kMargin, kMinWidth});
    m_textTop = kMargin;
    int buttonTop = m_textTop + textHeight + kMargin;
    m_height = buttonTop + kButtonHeight + kMargin;
    int x = (m_width - buttonsWidth) / 2;
    for (Button& b : m_buttons) {
        b.x = x;
        b.y = buttonTop;
        x += b.width + kButtonGap;
    }
}

int BoxPicture::ButtonAt(int x, int y) const {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const Button& b = m_buttons[i];
        // Rectangles are half-open; the first button that holds the point wins.
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + kButtonHeight) return static_cast<int>(i);
    }
    return -1;
}

std::vector<DWORD> BoxPicture::Paint(int focused, int pressed) const {
    std::vector<DWORD> bits(static_cast<size_t>(m_width) * m_height, Pixel(kBackground));
    int lineStep = m_painter.LineHeight() + kLineGap;
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_painter.Text(bits, m_width, kMargin, m_textTop + static_cast<int>(i) * lineStep, m_lines[i],
                       kBackground);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const Button& b = m_buttons[i];
        // The label is drawn on the face colour, so its cell blends into the button.
        COLORREF face = static_cast<int>(i) == pressed ? kButtonPressed : kButtonFace;
        Fill(bits, m_width, b.x, b.y, b.width, kButtonHeight, face);
        // The focused button gets a two-pixel frame; the others get a one-pixel border.
        if (static_cast<int>(i) == focused) {
            Frame(bits, m_width, b.x, b.y, b.width, kButtonHeight, kFocusBorder);
            Frame(bits, m_width, b.x + 1, b.y + 1, b.width - 2, kButtonHeight - 2, kFocusBorder);
        } else {
            Frame(bits, m_width, b.x, b.y, b.width, kButtonHeight, kButtonBorder);
        }
        int labelWidth = m_painter.Width(b.label);
        // The label is centred in the button: at 16 px line height it sits (23 - 16) / 2 = 3
        // pixels below the button's top.
        m_painter.Text(bits, m_width, b.x + (b.width - labelWidth) / 2,
                       b.y + (kButtonHeight - m_painter.LineHeight()) / 2, b.label, face);
    }
    return bits;
}

} // namespace msgbox
