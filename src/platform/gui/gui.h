#pragma once

// Our own small GUI class library, written for what the editor's controls
// and form need; everything draws off-screen.
//
// - TBitmap: a 24-bit picture with an optional transparent colour, PNG and
//   BMP output, BMP input. TCanvas draws on a bitmap (or on a control):
//   pixels, lines without their end point, rectangles, rounded rectangles,
//   ellipses, counterclockwise arcs, plain / transparent / stretched copies,
//   text and its measurement.
// - TFont: name, height (negative = character height in pixels), bold,
//   colour. The faces are built into the library from Debian's font
//   packages: "Arial" is Liberation Sans, "MS Sans Serif" (and any other
//   name) DejaVu Sans; stb_truetype rasterises them.
// - TStringList: texts with change notification.
// - TComponent / TControl / TGraphicControl / TWinControl / TForm and the
//   standard controls TImage, TLabel, TPaintBox, TBevel: a tree whose root
//   owns the picture everything paints into, back to front. Invalidate
//   collects areas for the next UpdateInvalid; Repaint paints at once. The
//   root's HandleMouseDown/Move/Up route input to the control under the
//   pointer (hidden and disabled controls let it through) and capture it for
//   the control that got a primary-button press. TakeDamage tells a native
//   window which part of the picture changed.
// - Screen(): the screen's pixels per inch (set by the native layer or by
//   tests).
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/controls.h"
#include "platform/gui/font.h"
#include "platform/gui/screen.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/strings.h"
#include "platform/gui/types.h"
