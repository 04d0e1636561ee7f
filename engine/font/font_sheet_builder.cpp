#include "engine/font/font_sheet_builder.h"

#include "engine/core/log.h"

int BuildFontSheets(CFontBuffer* buffer, CFont* font, const FontSheetSize& size, FontGlyph* table,
                    const FontSheetHooks& hooks) {
    auto progress = [&] {
        if (hooks.pfnProgress) hooks.pfnProgress(0);
    };
    CFontSheetPacker packer(size);
    if (packer.GetSheetCount() == 0) return 0;
    if (hooks.pfnCreateSheet) hooks.pfnCreateSheet(0);
    int sheets = 1;
    const int length = buffer->GetLength();
    for (int pos = 0; pos < length;) {
        int code = 0;
        int n = ReadFontChar(buffer->CharAt(static_cast<unsigned>(pos)), &code);
        if (n == 0) { // a zero byte, or a lead byte cut off by the end
            ++pos;
            continue;
        }
        pos += n;
        if (code == 0x20 || code == 0x8140) continue;
        int index = FontCodeToIndex(code);
        if (index < 0) {
            progress();
            continue;
        }
        font->Begin();
        ABC abc{};
        font->GetCharABC(static_cast<UINT>(code), &abc);
        int B = static_cast<int>(abc.abcB);
        CFontSheetPacker::Slot slot;
        CFontSheetPacker::Result result = packer.Place(B, slot);
        if (result == CFontSheetPacker::PLACED) {
            while (sheets < packer.GetSheetCount()) {
                LogPrintf("\t");
                if (hooks.pfnCreateSheet) hooks.pfnCreateSheet(sheets);
                ++sheets;
            }
            if (hooks.pfnSelectSheet) hooks.pfnSelectSheet(font, slot.nSheet);
            font->DrawCharAA(slot.nX + 1, slot.nTop + 1, 0xFFFFFFFF, static_cast<UINT>(code));
            table[index] = FontGlyph{slot.nSheet, slot.nX, slot.nTop, slot.nX + B + 2, slot.nTop + size.nCell,
                                     abc.abcA,    B,       abc.abcC};
        }
        font->End();
        progress();
        if (result == CFontSheetPacker::PLACED) {
            progress();
        } else if (result == CFontSheetPacker::TOO_WIDE) {
            LogPrintf("エラー : 文字がシートに乗りません [0x%04X]\n", code);
        } else {
            LogPrintf("エラー : シートが足りません [0x%04X]\n", code);
        }
    }
    return sheets;
}
