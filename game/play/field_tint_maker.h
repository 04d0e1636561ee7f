// How a background makes the field tint it keeps while it shows.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <functional>

// Makes the translucent tint that darkens the play field: alpha and colour at
// full level, fade-in and fade-out lengths, and the hold (0: until told to
// vanish); it answers the tint's handle. The background makes sure the tint is
// in the effect group, keeps the handle, and calls the tint's Vanish when it is
// hidden. The stage's resource set-up gives the maker of its field tint;
// without one no tint is made.
using FieldTintMaker = std::function<CHandle<CGameObj>(int alpha, int red, int green, int blue, int fadeIn,
                                                       int fadeOut, int hold)>;
