#include "game/framework/glyph_list.h"

#include "game/play/dialogue.h"
#include "gdi/cp932.h"

#include <iterator>
#include <set>
#include <vector>

namespace {

constexpr char kPunctuation[] = "、。・…ー～？！「」／：≪≫";

// Every on-screen text of the game that the text renderer draws besides the
// dialogues: menu help lines, start positions, the switches of the hidden
// row, the high-score glyphs and the pause message. Scenes that add texts add
// them here.
const char* const kGameTexts[] = {
    "ゲームをはじめます。",
    "ゲームの設定などが選べます。",
    "アプリケーションを終了します。",
    "全ての画面効果を有効にします。",
    "一部の画面効果を省略します。",
    "画面効果を極力カットします。",
    "通常のモードです。",
    "残機が多い、練習用モードです。",
    "画面効果の量を調節できます。",
    "ゲーム中の音楽が聴けます。",
    "ハイスコアの記録を見ます。",
    "無敵",
    "１面最初から",
    "１面途中から",
    "紗雪　第１形態から",
    "紗雪　第２形態から",
    "朔　第１形態から",
    "朔　第２形態から",
    "朔　第３形態から",
    "朔　第４形態から",
    "２面最初から",
    "菫　第１形態から",
    "菫　第２形態から",
    "２面途中から",
    "千景　第１形態から",
    "千景　第２形態から",
    "千景　第３形態から",
    "千景　第４形態から",
    "３面最初から",
    "３面途中から",
    "綾女　第１形態から",
    "綾女　第２形態から",
    "綾女　第３形態から",
    "綾女　第４形態から",
    "綾女　第５形態から",
    "綾女　第６形態から",
    "綾女　第７形態から",
    "綾女　第８形態から",
    "ラストシーンから",
    "０１２３４５６７８９／：",
    "円をクリックすると一時停止を解除できます。",
};

bool IsKana(unsigned lead, unsigned trail) {
    unsigned code = (lead << 8) | trail;
    return (code >= 0x829F && code <= 0x82F1) || (code >= 0x8340 && code <= 0x8396);
}

} // namespace

std::string BuildGlyphList(const char* const* texts, int count) {
    std::string list = Utf8ToCp932(kPunctuation);
    std::set<unsigned> seen;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
        seen.insert((static_cast<unsigned char>(list[i]) << 8) | static_cast<unsigned char>(list[i + 1]));
    for (int t = 0; t < count; ++t) {
        const std::string text = Utf8ToCp932(texts[t]);
        for (std::size_t i = 0; i < text.size(); ++i) {
            unsigned lead = static_cast<unsigned char>(text[i]);
            bool dbcs = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
            if (!dbcs || i + 1 >= text.size()) continue;
            unsigned trail = static_cast<unsigned char>(text[i + 1]);
            ++i;
            if (IsKana(lead, trail)) continue;
            // Full-width digits come from the glyph set's own list.
            unsigned code = (lead << 8) | trail;
            if (code >= 0x824F && code <= 0x8258) continue;
            if (!seen.insert(code).second) continue;
            list += static_cast<char>(lead);
            list += static_cast<char>(trail);
        }
    }
    return list;
}

const std::string& GetGameGlyphList() {
    static const std::string list = [] {
        std::vector<const char*> texts(std::begin(kGameTexts), std::end(kGameTexts));
        const std::vector<const char*>& dialogue = GetDialogueTexts();
        texts.insert(texts.end(), dialogue.begin(), dialogue.end());
        return BuildGlyphList(texts.data(), static_cast<int>(texts.size()));
    }();
    return list;
}
