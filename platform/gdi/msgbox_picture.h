// The message box's picture: its client area, the text above a row of
// buttons, drawn by the program's own text layer (ＭＳ ゴシック at 16 px),
// laid out to fit the screen it is shown on.
#pragma once

#include "gdi/gdi.h"

#include <string>
#include <string_view>
#include <vector>

namespace msgbox {

// The width of a CP932 text as the font selected into the context draws it:
// the sum of its characters' advances (A + B + C widths).
int TextWidth(HDC dc, std::string_view cp932);

struct Button {
    int id;
    std::string label; // CP932
    int x = 0, y = 0, width = 0;
};

// What a box type offers, and what Esc and the window's close answer (0: they
// do nothing, as with Yes and No).
struct ButtonSet {
    std::vector<Button> buttons;
    int closeId;
};
ButtonSet ButtonsOf(UINT type);

// The answer of a box that is closed without a button, or cannot be shown:
// its close's answer, No for Yes/No.
int ClosedAnswer(UINT type);

// The text face and its measures.
class Painter {
public:
    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    int LineHeight() const { return m_height; }
    int Width(std::string_view text) const;
    // Draws the text with its cell's top-left at (x, y), on its own cell
    // background, as TextOutA draws it, into a picture of the given width.
    void Text(std::vector<DWORD>& bits, int pictureWidth, int x, int y, const std::string& text,
              COLORREF background) const;

private:
    HDC m_measure = nullptr;
    HFONT m_font = nullptr;
    int m_height = 16;
};

class BoxPicture {
public:
    // Laid out to be at most maxWidth x maxHeight pixels (the screen's size):
    // lines are wrapped to fit the width, and a text of more lines than fit
    // the height shows the first ones and "…" as its last line.
    BoxPicture(const std::string& text, UINT type, int maxWidth, int maxHeight);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int CloseId() const { return m_closeId; }
    const std::vector<Button>& Buttons() const { return m_buttons; }

    // The button under a point, or -1.
    int ButtonAt(int x, int y) const;

    // 0x00RRGGBB pixels, rows top first, with the focus on one button and
    // another (or -1) held down.
    std::vector<DWORD> Paint(int focused, int pressed) const;

private:
    Painter m_painter;
    std::vector<std::string> m_lines;
    std::vector<Button> m_buttons;
    int m_closeId = 0;
    int m_width = 0, m_height = 0, m_textTop = 0;
};

} // namespace msgbox
