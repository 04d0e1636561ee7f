/*
 * Puts a dialogue on screen. GetDialoguePlace maps a place code to the screen spots that the
 * CPortrait and CBalloon constructors copy. A portrait fades its alpha in, and once Vanish is
 * called it fades out and kills itself. A balloon's Update feeds the text through ReadNext into
 * lines, at a pace set by its timer, its speed and the mouse. Draw outlines those lines and, after
 * the last byte is read, turns a marker; a later click or the right button kills the balloon.
 */
#include "game/play/portraits.h"

#include "engine/font/font_sprite.h"
#include "game/framework/app.h"

namespace {

constexpr int kPortraitLayer = 6;
constexpr int kBalloonLayer = 7;
// 255 / 17 = 15, so a full fade in or out of a portrait takes 15 updates.
constexpr int kFadeStep = 17;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

constexpr int kSeqBalloonLeftEnd = 175;  // speaker on the left
constexpr int kSeqBalloonLeftEndR = 176; // speaker on the right
constexpr int kSeqBalloonBody = 177;
constexpr int kSeqBalloonRightEnd = 178;
constexpr int kSeqBalloonRightEndR = 179;
constexpr int kSeqTextMarker = 342;

struct PlaceEntry {
    int nPlace;
    DialoguePlace place;
};

const PlaceEntry kPlaces[] = {
    {1, {120, 336, 240, 380, true}},  {3, {376, 336, 120, 380, false}}, {4, {120, 168, 240, 190, true}},
    {6, {376, 168, 120, 190, false}}, {7, {120, 0, 240, 0, true}},      {9, {376, 0, 120, 0, false}},
};
const DialoguePlace kOtherPlace = {376, 336, 240, 380, true};

bool IsLeftDown() {
    return g_pApp->mouse.bLeft != 0;
}
bool IsRightDown() {
    return g_pApp->mouse.bRight != 0;
}

} // namespace

// A linear search: any code not in kPlaces, such as 5, gets kOtherPlace. The reference points into
// static tables, so it outlives the call.
const DialoguePlace& GetDialoguePlace(int place) {
    for (const PlaceEntry& e : kPlaces)
        if (e.nPlace == place) return e.place;
    return kOtherPlace;
}

// --- CPortrait ---

CPortrait::CPortrait(int place, int sequence) : nPlace(place) {
    const DialoguePlace& p = GetDialoguePlace(place);
    fX = p.fPortraitX;
    fY = p.fPortraitY;
    nSeq = sequence;
    nFrame = 0;
    bCollide = false;
}

// Fading in holds at 255. Fading out starts from whatever alpha the portrait had, so a half-faded
// portrait dies sooner: from 136 it takes 8 updates.
void CPortrait::Update() {
    if (!bVanishing) {
        nAlpha += kFadeStep;
        if (nAlpha >= 255) nAlpha = 255;
        return;
    }
    nAlpha -= kFadeStep;
    if (nAlpha <= 0) Kill();
}

void CPortrait::Draw() {
    if (nSeq == -1) return;
    // Alpha goes in the top byte over white: nAlpha 136 gives 0x88FFFFFF.
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu;
    // The frame DrawSprite returns is kept and passed back on the next draw.
    nFrame = g_pApp->spriteManager.DrawSprite(nSeq, kPortraitLayer, nFrame, fX, fY, false, colour);
}

void CPortrait::Vanish() {
    bVanishing = 1;
}

// --- CBalloonBase ---

CBalloonBase::CBalloonBase(float x, float y, int charsPerLine, const char* text)
    : text(text ? text : ""), nCharsPerLine(charsPerLine) {
    fX = x;
    fY = y;
    bCollide = false;
}

bool CBalloonBase::ReadNext() {
    const auto size = static_cast<std::int32_t>(text.size());
    const char b = text[static_cast<std::size_t>(nTextPos)];
    if (b == 'S') {
        // A speed code cut off by the end of the text reads nothing more.
        if (nTextPos + 1 >= size) {
            nTextPos = size;
            return false;
        }
        nSpeed = text[static_cast<std::size_t>(nTextPos) + 1] - '0';
        nTextPos += 2;
        return false;
    }
    if (b == '/' || b == '*') {
        // After an automatic wrap the last line is empty, so a '/' there adds no blank line.
        if (b == '*' || !lines.back().empty()) lines.emplace_back();
        nTextPos += 1;
        return false;
    }
    // A lone byte at the end is half a character: show nothing of it.
    if (nTextPos + 1 >= size) {
        nTextPos = size;
        return true;
    }
    lines.back().append(text, static_cast<std::size_t>(nTextPos), 2);
    nTextPos += 2;
    // With 12 characters a line, the 12th two-byte character brings the line to 24 bytes and opens
    // the next one.
    if (static_cast<std::int32_t>(lines.back().size()) >= 2 * nCharsPerLine) lines.emplace_back();
    return true;
}

void CBalloonBase::Update() {
    const bool left = IsLeftDown();
    const bool right = IsRightDown();
    // True only on the update the left button goes down. The right button counts on every update
    // it is held.
    const bool click = left && bLeftWasUp;

    if (IsTextComplete()) {
        if (click || right) {
            Kill();
            return;
        }
    }
    ++nTimer;
    // At speed 2 the timer must pass 6, so one character comes every 7 updates.
    if ((nTimer > 3 * nSpeed || right || click) && !IsTextComplete()) {
        // Codes are read until one character comes. A click, or a speed code of 0, leaves nSpeed
        // at 0, so the loop types the rest of the text in this one update.
        do {
            if (click) nSpeed = 0;
            if (ReadNext()) {
                nTimer = 0;
                if (nSpeed != 0) break;
            }
        } while (!IsTextComplete());
    }
    bLeftWasUp = !left;
}

void CBalloonBase::DrawLines(float x, float y) const {
    CFontSprite* font = g_pApp->pFontSprite;
    if (!font) return;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lx = static_cast<int>(x);
        const int ly = static_cast<int>(y + 20.0f * static_cast<float>(i));
        const char* line = lines[i].c_str();
        font->DrawText(line, lx - 1, ly, 0.0f, kBlack);
        font->DrawText(line, lx + 1, ly, 0.0f, kBlack);
        font->DrawText(line, lx, ly - 1, 0.0f, kBlack);
        font->DrawText(line, lx, ly + 1, 0.0f, kBlack);
        font->DrawText(line, lx, ly, 0.0f, kWhite);
    }
}

void CBalloonBase::DrawMarker(float x, float y) {
    if (!IsTextComplete()) return;
    // At 65536 to the turn, 400 a drawn frame makes one turn in about 164 frames.
    nMarkAngle += 400;
    nMarkFrame = g_pApp->spriteManager.DrawSpriteRotated(kSeqTextMarker, kBalloonLayer, nMarkFrame, x, y,
                                                         nMarkAngle, false, kWhite);
}

void CBalloonBase::Draw() {
    DrawLines(fX, fY);
    DrawMarker(fX + 20.0f * static_cast<float>(nCharsPerLine), fY + 68.0f);
}

// --- CBalloon ---

CBalloon::CBalloon(int place, const char* text) : CBalloonBase(0, 0, 12, text) {
    const DialoguePlace& p = GetDialoguePlace(place);
    fX = p.fBalloonX;
    fY = p.fBalloonY;
    bSpeakerLeft = p.bSpeakerLeft;
}

void CBalloon::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // The end pieces sit at fX and fX + 260, with twelve body pieces 20 apart between them. The
    // speaker's side picks which pair of end sequences is drawn.
    sprites.DrawSprite(bSpeakerLeft ? kSeqBalloonLeftEnd : kSeqBalloonLeftEndR, kBalloonLayer, 0, fX, fY,
                       false, kWhite);
    for (int i = 0; i < 12; ++i)
        sprites.DrawSprite(kSeqBalloonBody, kBalloonLayer, 0, fX + 20.0f + 20.0f * static_cast<float>(i), fY,
                           false, kWhite);
    sprites.DrawSprite(bSpeakerLeft ? kSeqBalloonRightEnd : kSeqBalloonRightEndR, kBalloonLayer, 0,
                       fX + 260.0f, fY, false, kWhite);
    DrawLines(fX + 20.0f, fY + 20.0f);
    // Text and marker sit 20 inside the frame, so the marker lands at fX + 260, fY + 88.
    DrawMarker(fX + 20.0f + 20.0f * static_cast<float>(nCharsPerLine), fY + 20.0f + 68.0f);
}
