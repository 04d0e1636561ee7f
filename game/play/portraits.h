// What a dialogue puts on screen: character portraits that fade in at one of
// the keypad places and fade out when told, and speech balloons that type
// their Shift-JIS text like a typewriter and close on the player's click.
#pragma once

#include "game/framework/game_obj.h"

#include <cstdint>
#include <string>
#include <vector>

// Screen places in keypad layout: 1 lower left ... 9 upper right.
struct DialoguePlace {
    float fPortraitX, fPortraitY; // where the portrait's element is drawn
    float fBalloonX, fBalloonY;   // origin of the balloon's frame and text
    bool bSpeakerLeft;            // the speaker stands to the left of the balloon
};
// The place of a code; codes other than 1, 3, 4, 6, 7 and 9 get the fallback
// (portrait lower right, balloon where place 1 has it).
const DialoguePlace& GetDialoguePlace(int place);

// A character picture at a place: fades in by 17 an update, holds, and after
// Vanish fades out by 17 an update and kills itself.
class CPortrait : public CGameObj {
public:
    CPortrait(int place, int sequence);
    void Update() override;
    void Draw() override;
    void Erase() override {}
    // Starts the fade-out; later calls change nothing.
    void Vanish() override;

    std::int32_t nPlace = 0;
    std::int32_t nAlpha = 0;     // 0-255
    std::int32_t bVanishing = 0; // 0 or 1
};

// The typewriter under every balloon. The text is Shift-JIS with codes:
// "S" and a digit set the speed, "/" starts a new line unless the last one is
// empty, "*" always starts a new line; everything else is a 2-byte character.
class CBalloonBase : public CGameObj {
public:
    CBalloonBase(float x, float y, int charsPerLine, const char* text);
    // Types: one character every 3 x speed + 1 updates, everything at once on
    // a left click, one an update while the right button is held; once the
    // text is out, a click or the right button closes the balloon (Kill).
    void Update() override;
    // The text lines and, once the whole text is out, the turning marker.
    void Draw() override;
    void Erase() override {}

    // Whether every byte of the text has been read.
    bool IsTextComplete() const { return nTextPos >= static_cast<std::int32_t>(text.size()); }

    std::string text;                              // the whole text, codes included
    std::vector<std::string> lines{std::string()}; // the lines shown so far
    std::int32_t nCharsPerLine = 12;
    std::int32_t nTextPos = 0; // byte index of the next unread byte
    std::int32_t nSpeed = 1;
    std::int32_t nTimer = 0; // updates since the last character
    bool bLeftWasUp = false; // the left button was up at the end of the previous update
    std::int32_t nMarkFrame = 0;
    std::int32_t nMarkAngle = 0; // 65536 to the turn

protected:
    // Reads one code or character at nTextPos; true when it was a character.
    bool ReadNext();
    // Draws the lines from (x, y) 20 pixels apart, outlined in black.
    void DrawLines(float x, float y) const;
    // Advances and draws the marker at (x, y) when the text is complete.
    void DrawMarker(float x, float y);
};

// A speech balloon of 12 characters a line at a place, its tail pointing to
// the speaker's side.
class CBalloon : public CBalloonBase {
public:
    CBalloon(int place, const char* text);
    // Frame pieces, text and marker.
    void Draw() override;

    bool bSpeakerLeft = true;
};
