// The whole Windows-shaped platform subset in one include.
#pragma once

#include "win32/base_types.h"
#include "win32/modules.h"
#include "win32/msgbox.h"
#include "win32/paths.h"
#include "win32/sdl_window.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/time.h"
#include "win32/window.h"
