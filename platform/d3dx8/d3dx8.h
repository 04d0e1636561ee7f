// The D3DX helpers: maths, image files and texture creation.
#pragma once

#include "d3dx8/d3dx8math.h"
#include "d3dx8/d3dx8tex.h"
