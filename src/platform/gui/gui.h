#pragma once

// Our own small GUI class library: bitmaps, canvases, fonts, string lists and
// a tree of controls that draws off-screen into the root's picture.
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/controls.h"
#include "platform/gui/font.h"
#include "platform/gui/screen.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/strings.h"
#include "platform/gui/types.h"
