#pragma once
// The banded gradient of the list header and the date grid's fixed cells. The bands are part of
// the look (at most 255 of them, each one solid colour), so this is not a QLinearGradient.
#include <QPainter>
#include <QRect>

#include "platform/qt/ColorRef.h"

void FillBand(QPainter& painter, int x, int y, int width, int height, kxp::ColorRef color);
// From `first` at the left (horizontal) or top edge to `second` at the far edge.
void DrawGradient(QPainter& painter, const QRect& rect, kxp::ColorRef first, kxp::ColorRef second,
                  bool horizontal);
// One-pixel frame: topLeft from the top-right corner to the top-left and down to the bottom-left,
// bottomRight from the top-right corner down to the bottom-right and left to the bottom-left.
void DrawTwoColourFrame(QPainter& painter, const QRect& rect, kxp::ColorRef topLeft,
                        kxp::ColorRef bottomRight);

// The off-screen buffer that the desktop controls painted through is not needed: every Qt widget
// paints into the window's back buffer and reaches the screen in one flush, so there is no flicker
// to avoid and no CMemDC class.
