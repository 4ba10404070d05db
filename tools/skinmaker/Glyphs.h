#pragma once
// Vector glyphs of the skin's buttons, drawn into a square box in one colour.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <string_view>

// Draws the glyph called `name` centred in `box`; false for an unknown name.
bool DrawGlyph(QPainter& p, std::string_view name, const QRectF& box, const QColor& color);
// Centred text in the skin's font (pixel size, bold).
void DrawSkinText(QPainter& p, const QRectF& box, const QString& text, int pixelSize, bool bold,
                  const QColor& color);
