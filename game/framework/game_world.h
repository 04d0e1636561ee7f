// What the object model reaches of the running game: the one object manager,
// the sprite element an object shows, the player and the debugger output.
//
// The application object defines these four (they lead to its managers, the
// player handle and its diagnostic output); a test program that exercises the
// object model without an application links definitions of its own.
#pragma once

#include <string>

class CObjManager;
class CGameObj;
struct CSpriteElement;

// The object groups of the game.
CObjManager& GetObjManager();
// The element that frame nFrame of sequence nSeq shows; null when there is none.
const CSpriteElement* GetSpriteElement(int nSeq, int nFrame);
// The object the player handle refers to; null while it refers to none.
CGameObj* GetPlayerObj();
// A diagnostic text (line ends included), CP932.
void OutputDebugText(const std::string& text);
// What the player must hear of (a data file that cannot be read, a high score
// that could not be kept): always on standard error, or to the debug text sink
// when one is set. UTF-8 with the system's paths as they are (not CP932), line
// ends included.
void OutputWarningText(const std::string& text);
