// kxskinmaker OUTDIR: draws every picture of the skin table (src/app/SkinTable.h) as PNG into
// OUTDIR, named "<id>_<name>.png" (icons "icon<id>_<name>.png"). One dark skin: charcoal panels,
// light glyphs, a blue accent for hover, progress and the active parts of the sliders.
// The output is the same on every run; the pictures are committed under resources/skin/.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

#include "Glyphs.h"
#include "app/controls/SkinTable.h"

namespace {
// Besides filling the middle rows of the background, this colour is what disabled buttons fade
// toward, the fill of the position channels and the matte of the keyed thumbs, so those pictures
// blend into the panel only while they all use it.
const QColor kBody(0x16, 0x18, 0x1d);
const QColor kAccent(0x2f, 0x9b, 0xea);
const QColor kAccentLight(0x6c, 0xc0, 0xff);
const QColor kGlyph(0xd8, 0xdd, 0xe6);
const QColor kGlyphDim(0x58, 0x5e, 0x69);
const QColor kKey(0xff, 0x00, 0xff);  // transparency key of keyed pictures
constexpr int kTopBar = 38;           // the view starts here
constexpr int kBottomBar = 46;        // height of the control bar at the bottom

// Linear blend per channel: t = 0 gives a, t = 1 gives b, and red 0xd8 and 0x58 at 0.5 give 0x98.
// The result is opaque whatever alpha a and b carry. t is not clamped, so callers keep it within 0
// to 1.
QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// Colour of the background picture's row y (inside the border) for a picture of height h.
QColor BackgroundRow(int y, int h) {
    // The divisor is the bar height, so y = 37, the last row, reaches 37/38 of the way to the
    // darker colour.
    if (y < kTopBar)
        return Mix(QColor(0x2d, 0x32, 0x3b), QColor(0x1b, 0x1e, 0x24), y / double(kTopBar));
    // For h = 600 the control bar begins at row 554. That row is a light separator line, and rows
    // 555 to 599 run the gradient from 1/46 to 45/46.
    const int bottom = h - kBottomBar;
    if (y >= bottom) {
        if (y == bottom) return QColor(0x33, 0x38, 0x42);
        return Mix(QColor(0x25, 0x29, 0x31), QColor(0x13, 0x15, 0x19),
                   (y - bottom) / double(kBottomBar));
    }
    return kBody;
}

// A new QImage holds uninitialised memory, so the fill is required. The transparent default
// matters too: KeyOver and ImageList later tell drawn pixels from untouched ones by their alpha.
QImage NewImage(int w, int h, const QColor& fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

// The gradient goes in pixel by pixel first, because the lines painted afterwards must lie over
// it, one of them half transparent.
void Background(QImage& image) {
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        const QRgb c = BackgroundRow(y, h).rgb();
        for (int x = 0; x < w; ++x) image.setPixel(x, y, c);
    }
    QPainter p(&image);
    // A thin accent under the top bar, a shadow line above the view, and a two-tone border.
    p.fillRect(QRect(1, kTopBar - 2, w - 2, 1), QColor(0x2f, 0x9b, 0xea, 90));
    // Rows 36 and 37 are the last two of the top bar, so both lines move along when kTopBar
    // changes.
    p.fillRect(QRect(1, kTopBar - 1, w - 2, 1), QColor(0x0b, 0x0c, 0x0f));
    // Later fills win at the corners: the left colour takes (0, 0), while the dark right and
    // bottom edges take the other three. The lighter line in row 1 stays between the side borders.
    p.fillRect(QRect(0, 0, w, 1), QColor(0x55, 0x5b, 0x66));
    p.fillRect(QRect(0, 0, 1, h), QColor(0x45, 0x4a, 0x54));
    p.fillRect(QRect(w - 1, 0, 1, h), QColor(0x0a, 0x0b, 0x0d));
    p.fillRect(QRect(0, h - 1, w, 1), QColor(0x0a, 0x0b, 0x0d));
    p.fillRect(QRect(1, 1, w - 2, 1), QColor(0x3a, 0x3f, 0x49));
}

// Transport and Tool share colours and corner radius and differ just in glyph size. Window and
// WindowClose have no visible frame at rest and differ from each other when hovered or pressed.
enum class Look { Transport, Accent, Tool, Window, WindowClose, Label, Light };

QPainterPath Rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// One frame of a button strip: state 0 normal, 1 hover, 2 pressed, 3 disabled.
void ButtonFrame(QPainter& p, const QRectF& frame, int state, Look look, std::string_view glyph,
                 const QString& label) {
    // One painter serves every frame of a strip, so the render hint, pen, brush and whatever the
    // glyph drawing changes must be undone before the next frame.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the one-pixel border on pixel centres. It stays sharp and inside
    // the frame, so it cannot bleed into the neighbouring state of the strip.
    const QRectF r = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    // For Light the radius is half the height, which gives fully rounded ends, or a circle when
    // the frame is square.
    const double radius = look == Look::Window || look == Look::WindowClose ? 4.0
                          : look == Look::Label                             ? 3.0
                          : look == Look::Light                             ? r.height() / 2
                                                                            : 5.0;
    QColor top, bottom, border, glyphColor;
    // These are the colours of the normal state. The blocks below adjust them for the look first
    // and then for the state, so that order has to stay.
    switch (look) {
        case Look::Light:
            top = QColor(0xd4, 0xd9, 0xe1);
            bottom = QColor(0xa6, 0xad, 0xb8);
            border = QColor(0x5d, 0x63, 0x6e);
            glyphColor = kGlyph;
            break;
        case Look::Accent:
            top = QColor(0x3b, 0xa6, 0xf2);
            bottom = QColor(0x1e, 0x74, 0xc0);
            border = QColor(0x12, 0x4a, 0x7c);
            glyphColor = Qt::white;
            break;
        default:
            top = QColor(0x3a, 0x3f, 0x49);
            bottom = QColor(0x25, 0x29, 0x30);
            border = QColor(0x4d, 0x53, 0x5e);
            glyphColor = kGlyph;
            break;
    }
    // Alpha 0 leaves just the glyph of a window button visible at rest, whereas Label uses the
    // same colours opaque.
    if (look == Look::Window || look == Look::WindowClose || look == Look::Label) {
        top = QColor(0x30, 0x34, 0x3d, look == Look::Label ? 255 : 0);
        bottom = QColor(0x26, 0x2a, 0x31, look == Look::Label ? 255 : 0);
        border = QColor(0x4d, 0x53, 0x5e, look == Look::Label ? 255 : 0);
    }
    // Window buttons need colours of their own here, since lightening a colour with alpha 0 would
    // still show nothing. The other looks are brightened by a factor of 1.25.
    if (state == 1) {
        if (look == Look::WindowClose) {
            top = QColor(0xe8, 0x4f, 0x47);
            bottom = QColor(0xc0, 0x34, 0x2d);
            border = QColor(0x8a, 0x22, 0x1d);
            glyphColor = Qt::white;
        } else if (look == Look::Window || look == Look::Label) {
            top = QColor(0x2f, 0x9b, 0xea);
            bottom = QColor(0x1f, 0x78, 0xc4);
            border = QColor(0x6c, 0xc0, 0xff);
            glyphColor = Qt::white;
        } else {
            top = top.lighter(125);
            bottom = bottom.lighter(125);
            border = look == Look::Light ? kAccent : kAccentLight;
            glyphColor = look == Look::Light ? glyphColor : Qt::white;
        }
    } else if (state == 2) {
        // Swapping the gradient ends and darkening the upper one more makes the button look
        // sunken. The branches below then replace the computed colours for the window and label
        // looks, with the darker tone again on top.
        std::swap(top, bottom);
        top = top.darker(135);
        bottom = bottom.darker(115);
        if (look == Look::WindowClose) {
            top = QColor(0x9a, 0x28, 0x22);
            bottom = QColor(0xb8, 0x30, 0x2a);
        } else if (look == Look::Window || look == Look::Label) {
            top = QColor(0x17, 0x5c, 0x98);
            bottom = QColor(0x1f, 0x78, 0xc4);
        }
        border = kAccent;
        glyphColor = look == Look::Light ? glyphColor : kAccentLight;
        if (look == Look::Accent || look == Look::WindowClose || look == Look::Window ||
            look == Look::Label)
            glyphColor = Qt::white;
    } else if (state == 3) {
        // The share of kBody mixed in. A Transport button's top red of 58 moves 0.45 of the way to
        // 22 and ends near 42; Light starts much brighter and so fades further.
        const double fade = look == Look::Light ? 0.55 : 0.45;
        top = Mix(top, kBody, fade);
        bottom = Mix(bottom, kBody, fade);
        if (top.alpha() == 0) top.setAlpha(0);
        border = Mix(border, kBody, 0.5);
        if (look == Look::Window || look == Look::WindowClose) border.setAlpha(0);
        glyphColor = kGlyphDim;
    }
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    const QPainterPath shape = Rounded(r, radius);
    p.setPen(QPen(border, 1.0));
    p.setBrush(fill);
    p.drawPath(shape);
    // The highlight suggests a raised surface, so a pressed or disabled button goes without it, as
    // do window buttons, which have no body at rest.
    if (state != 2 && state != 3 && look != Look::Window && look != Look::WindowClose) {
        // A soft highlight along the top edge gives the buttons their depth.
        p.setPen(QPen(QColor(255, 255, 255, look == Look::Light ? 120 : 34), 1.0));
        // Both ends stop one radius short of the sides, keeping the line on the straight part of
        // the edge and out of the rounded corners.
        p.drawLine(QPointF(r.left() + radius, r.top() + 1.0),
                   QPointF(r.right() - radius, r.top() + 1.0));
    }
    // A pressed button shifts its glyph or label slightly down and to the right, in step with the
    // sunken gradient.
    const QPointF offset = state == 2 ? QPointF(0.6, 0.6) : QPointF(0, 0);
    if (!glyph.empty()) {
        // The shorter side decides, so the glyph fits wide and tall frames alike. A 28 x 28 frame
        // leaves 27 after the inset, giving about 17.8 for Tool and 16.2 for the rest.
        const double side = std::min(r.width(), r.height()) * (look == Look::Tool ? 0.66 : 0.6);
        QRectF box(0, 0, side, side);
        box.moveCenter(r.center() + offset);
        DrawGlyph(p, glyph, box, glyphColor);
    }
    if (!label.isEmpty()) {
        // Text size follows the frame height but never drops below 8 pixels: a frame 20 high
        // leaves 19, and 19 * 0.62 truncates to 11.
        const int px = int(r.height() * 0.62);
        DrawSkinText(p, r.translated(offset), label, std::max(8, px), true, glyphColor);
    }
    p.restore();
}

// The glyph and label point at string literals and own nothing. Either may be empty, in which case
// ButtonFrame skips it; the Light style has neither.
struct ButtonStyle {
    Look look;
    std::string_view glyph;
    const char* label;
};

// This maps a button's id in the skin table to its appearance. A new button in the table needs a
// case here.
ButtonStyle StyleOf(int id) {
    switch (id) {
        case 153:
            return {Look::Accent, "play", ""};
        case 152:
            return {Look::Accent, "pause", ""};
        case 149:
            return {Look::Transport, "stop", ""};
        case 159:
            return {Look::Transport, "fast", ""};
        case 160:
            return {Look::Transport, "slow", ""};
        case 162:
            return {Look::Transport, "open", ""};
        case 1005:
            return {Look::Transport, "snapshot", ""};
        case 154:
            return {Look::Transport, "save", ""};
        case 189:
            return {Look::Transport, "delete", ""};
        case 161:
            return {Look::Transport, "toolbox", ""};
        case 151:
            return {Look::WindowClose, "exit", ""};
        case 155:
            return {Look::Window, "min", ""};
        case 257:
            return {Look::Tool, "repeat", ""};
        // Ids 257 and 258 carry the same glyph, and the accent look of 258 is what tells them
        // apart.
        case 258:
            return {Look::Accent, "repeat", ""};
        case 256:
            return {Look::Tool, "rotate", ""};
        case 246:
            return {Look::Tool, "kml", ""};
        case 195:
            return {Look::Tool, "map", ""};
        case 196:
            return {Look::Tool, "gsensor", ""};
        case 204:
            return {Look::Tool, "repair", ""};
        case 198:
            return {Look::Tool, "unlock", ""};
        case 273:
            return {Look::Tool, "color", ""};
        case 245:
            return {Look::Tool, "size", ""};
        case 237:
            return {Look::Label, "", "CH2"};
        case 236:
            return {Look::Label, "", "CH1"};
        case 235:
            return {Look::Label, "", "1+2"};
        case 202:
            return {Look::Label, "", "mph"};
        case 203:
            return {Look::Label, "", "km/h"};
        case 224:
            return {Look::Window, "dock", ""};
        case 274:
            return {Look::Light, "", ""};
    }
    // An id without a case gets a visible question mark instead of a blank button, so a forgotten
    // entry shows up in the pictures.
    return {Look::Transport, "", "?"};
}

// The frame index doubles as the state, so a strip of three frames simply has no disabled one. For
// a width of 112 and 4 frames, fw is 28 and the pressed frame starts at x = 56. frames must not be
// zero, and with an uneven width the leftover columns on the right stay transparent.
void ButtonStrip(QImage& image, const SkinEntry& e) {
    QPainter p(&image);
    const ButtonStyle style = StyleOf(e.id);
    const int fw = e.width / e.frames;
    for (int state = 0; state < e.frames; ++state)
        ButtonFrame(p, QRectF(state * fw, 0, fw, e.height), state, style.look, style.glyph,
                    QString::fromLatin1(style.label));
}

// Anti-aliased art drawn on transparency becomes opaque over a matte colour; untouched pixels get
// the transparency key, and the key sits in the corner pixel (0, 0) the slider samples.
void KeyOver(QImage& image, const QColor& matte) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() == 0) {
                image.setPixel(x, y, kKey.rgb());
                continue;
            }
            // Partial alpha is resolved against the matte, since a keyed picture can only be fully
            // opaque or fully transparent. White at alpha 128 over a red of 22 becomes about 139.
            const QColor out = Mix(matte, QColor(c.red(), c.green(), c.blue()), c.alphaF());
            // Art that happens to blend to exactly the key colour would vanish, so it is moved one
            // step away in red and blue.
            image.setPixel(x, y, out.rgb() == kKey.rgb() ? QColor(0xfe, 0, 0xfe).rgb() : out.rgb());
        }
    // This comes after the loop so that the corner holds the key even where the art reaches it.
    image.setPixel(0, 0, kKey.rgb());
}

// The picture is opaque from the start, so unlike the volume channel it needs no keying. The
// groove's position is fixed: with its one-pixel outline it covers rows 3 to 7, whatever the image
// height.
void PositionChannel(QImage& image, bool active) {
    image.fill(kBody);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF groove(0.5, 3.5, image.width() - 1.0, 4.0);
    QLinearGradient g(groove.topLeft(), groove.bottomLeft());
    // The active part is lit from above and looks raised, while the idle groove is darkest at the
    // top and looks cut into the panel.
    if (active) {
        g.setColorAt(0, kAccentLight);
        g.setColorAt(1, QColor(0x1c, 0x6f, 0xb8));
    } else {
        g.setColorAt(0, QColor(0x0c, 0x0d, 0x10));
        g.setColorAt(1, QColor(0x31, 0x35, 0x3e));
    }
    p.setPen(QPen(active ? QColor(0x17, 0x5c, 0x98) : QColor(0x0a, 0x0b, 0x0d), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(groove, 2, 2);
}

// Both paths end with an opaque picture. The keyed ellipse gets key-coloured surroundings, and the
// rounded rectangle is laid over the matte instead, so the matte must match the background at the
// place where the thumb is shown.
void Thumb(QImage& image, bool active, bool keyed, const QColor& matte) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, image.width() - 1.0, image.height() - 1.0);
    // Moving the gradient's centre up and to the left makes the light seem to come from that side.
    QRadialGradient g(r.center() - QPointF(1.5, 1.5), r.width());
    g.setColorAt(0, active ? QColor(0xff, 0xff, 0xff) : QColor(0xf0, 0xf3, 0xf7));
    g.setColorAt(1, active ? kAccentLight : QColor(0x9a, 0xa1, 0xad));
    p.setPen(QPen(active ? kAccent : QColor(0x3a, 0x3f, 0x49), 1.0));
    p.setBrush(g);
    if (keyed)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, 2.5, 2.5);
    // Painting has to be finished before the pixels are rewritten by KeyOver or the image is
    // replaced below.
    p.end();
    if (keyed)
        KeyOver(image, matte);
    else {
        // Opaque thumb: its corners carry the control bar's colour where it sits.
        QImage base = NewImage(image.width(), image.height(), matte);
        QPainter b(&base);
        b.drawImage(0, 0, image);
        b.end();
        image = base;
    }
}

void VolumeChannel(QImage& image, bool active, const QColor& matte) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = image.width();
    const double h = image.height();
    QPainterPath wedge;
    // The wedge rises from a point at the lower left to full height at the right. For 60 x 20 its
    // corners are (1.5, 17), (58.5, 1.5) and (58.5, 17), so the top left corner stays free for the
    // key.
    wedge.moveTo(1.5, h - 3.0);
    wedge.lineTo(w - 1.5, 1.5);
    wedge.lineTo(w - 1.5, h - 3.0);
    wedge.closeSubpath();
    QLinearGradient g(0, 0, w, 0);
    if (active) {
        g.setColorAt(0, QColor(0x1c, 0x6f, 0xb8));
        g.setColorAt(1, kAccentLight);
    } else {
        g.setColorAt(0, QColor(0x2b, 0x2f, 0x37));
        g.setColorAt(1, QColor(0x3c, 0x41, 0x4b));
    }
    p.setPen(QPen(active ? QColor(0x17, 0x5c, 0x98) : QColor(0x0c, 0x0d, 0x10), 1.0));
    p.setBrush(g);
    p.drawPath(wedge);
    p.end();
    KeyOver(image, matte);
}

// 16 x 16 images on black, which the image list treats as transparent: edges are kept hard so
// no dark fringe is left round them.
void ImageList(QImage& image) {
    // The drawing starts on transparency, not on black, because the final pass needs the alpha of
    // each pixel to decide which edge pixels to keep.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Each cell is 14 x 14 with a margin of one pixel inside its 16-pixel slot, so cell 3 starts
    // at x = 49.
    auto cell = [](int i) { return QRectF(i * 16 + 1, 1, 14, 14); };
    // 0 plain recording: a film frame
    {
        const QRectF r = cell(0);
        QPainterPath film = Rounded(r.adjusted(0, 2, 0, -2), 2);
        QPainterPath holes;
        // The holes start 1.5, 4.9, 8.3 and 11.7 from the left edge, and the last ends at 13.3,
        // inside the 14-pixel frame. Being subtracted from the path, they stay transparent and
        // come out black.
        for (int k = 0; k < 4; ++k) {
            holes.addRect(QRectF(r.left() + 1.5 + k * 3.4, r.top() + 3, 1.6, 1.6));
            holes.addRect(QRectF(r.left() + 1.5 + k * 3.4, r.bottom() - 4.6, 1.6, 1.6));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5a, 0x7d, 0x9c));
        p.drawPath(film.subtracted(holes));
        p.setBrush(QColor(0xc8, 0xe4, 0xff));
        p.drawRect(QRectF(r.left() + 3, r.top() + 5.5, r.width() - 6, 3));
    }
    DrawGlyph(p, "lock", cell(1), QColor(0xe8, 0xa3, 0x17));
    // 2 damaged: warning triangle
    {
        const QRectF r = cell(2);
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top());
        tri.lineTo(r.right(), r.bottom());
        tri.lineTo(r.left(), r.bottom());
        tri.closeSubpath();
        QPainterPath mark;
        mark.addRect(QRectF(r.center().x() - 1, r.top() + 4, 2, 5));
        mark.addRect(QRectF(r.center().x() - 1, r.bottom() - 3, 2, 2));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe5, 0x48, 0x4d));
        p.drawPath(tri.subtracted(mark));
    }
    DrawGlyph(p, "lock", cell(3), QColor(0x3e, 0xa0, 0xf0));
    // 4 event lock (bit 0x08): a bolt
    auto bolt = [&](const QRectF& r, const QColor& c) {
        // The points are fractions of r, so the same shape serves the full cell 4 and the small
        // bolt in cell 5.
        QPainterPath b;
        b.moveTo(r.left() + r.width() * 0.62, r.top());
        b.lineTo(r.left() + r.width() * 0.18, r.top() + r.height() * 0.58);
        b.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.58);
        b.lineTo(r.left() + r.width() * 0.36, r.bottom());
        b.lineTo(r.left() + r.width() * 0.84, r.top() + r.height() * 0.4);
        b.lineTo(r.left() + r.width() * 0.54, r.top() + r.height() * 0.4);
        b.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(b);
    };
    bolt(cell(4), QColor(0xf5, 0xb9, 0x2e));
    // 5 both locks: padlock with a bolt beside it
    DrawGlyph(p, "lock", cell(5).adjusted(-1, 2, -5, 0), QColor(0xe8, 0xa3, 0x17));
    // The bolt's box runs from x = 88 to 96, exactly the right end of slot 5. It overlaps the
    // padlock's box by two pixels and is drawn after it to stay on top.
    bolt(cell(5).adjusted(7, 0, 1, -5), QColor(0xf5, 0xd0, 0x4e));
    // 6 and 7: a check mark and a dot for later use
    {
        const QRectF r = cell(6);
        p.setPen(QPen(QColor(0x46, 0xc8, 0x6a), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(
            QPolygonF({QPointF(r.left() + 2, r.center().y()), QPointF(r.left() + 6, r.bottom() - 3),
                       QPointF(r.right() - 1, r.top() + 3)}));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9a, 0xa1, 0xad));
        p.drawEllipse(cell(7).center(), 3.5, 3.5);
    }
    p.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            QRgb out = 0xFF000000;
            // Pixels with at least 110 of 255 alpha keep their colour at full strength, and weaker
            // ones become black. No blended edge shades remain.
            if (c.alpha() >= 110) {
                out = QColor(c.red(), c.green(), c.blue()).rgb();
                // Black drawn on purpose would be taken for transparent, so it is lifted to the
                // nearest dark grey.
                if ((out & 0xFFFFFF) == 0) out = 0xFF010101;
            }
            image.setPixel(x, y, out);
        }
}

// The old variant greys the lens ring and the letters KX; the rest of the logo is the same in
// both.
void Logo(QImage& image, bool old) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = image.height();
    // A lens: accent ring round a dark pupil with a glint.
    const QPointF lens(h / 2, h / 2);
    // The gradient's radius equals that of the circle, so the stops are fractions of the lens
    // itself. At a height of 30 the radius is 12.6 and the bright ring lies about 10 pixels from
    // the centre.
    QRadialGradient ring(lens, h * 0.42);
    ring.setColorAt(0.0, QColor(0x0b, 0x0c, 0x0f));
    ring.setColorAt(0.55, QColor(0x12, 0x2a, 0x40));
    ring.setColorAt(0.8, old ? QColor(0x70, 0x76, 0x80) : kAccent);
    ring.setColorAt(1.0, old ? QColor(0x40, 0x44, 0x4c) : QColor(0x1c, 0x6f, 0xb8));
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(lens, h * 0.42, h * 0.42);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(lens + QPointF(-h * 0.12, -h * 0.12), h * 0.06, h * 0.06);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    const QRectF text(h + 4, 0, image.width() - h - 4, h);
    p.setPen(old ? QColor(0x9a, 0xa1, 0xad) : kAccentLight);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KX"));
    // The width is measured while the font is still bold, trailing space included, because it
    // places the second word behind the bold one. Measuring after setBold(false) would give the
    // offset for the wrong font.
    const double kx = QFontMetricsF(f).horizontalAdvance(QStringLiteral("KX "));
    f.setBold(false);
    p.setFont(f);
    p.setPen(kGlyph);
    p.drawText(text.adjusted(kx, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Player"));
}

void GpsIcon(QImage& image, bool fix) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = fix ? QColor(0x46, 0xc8, 0x6a) : QColor(0x6b, 0x71, 0x7c);
    DrawGlyph(p, "satellite", QRectF(2, 4, 16, 16), c);
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < 3; ++k) {
        // Three arcs of radius 4, 8 and 12 share the centre (18, 14). drawArc counts in sixteenths
        // of a degree, counterclockwise from the right, so each spans 10 to 80 degrees, toward the
        // upper right.
        const double r = 4 + k * 4;
        QColor arc = c;
        // With a fix the arcs weaken outward at 1.0, 0.78 and 0.56; without one all are equally
        // faint.
        arc.setAlphaF(fix ? 1.0 - k * 0.22 : 0.35);
        p.setPen(QPen(arc, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(18 - r, 14 - r, 2 * r, 2 * r), 10 * 16, 70 * 16);
    }
    if (!fix) {
        p.setPen(QPen(QColor(0xe5, 0x48, 0x4d), 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 20), QPointF(31, 4));
    }
}

// A negative direction draws the dial with an N and no needle. Otherwise direction counts steps of
// 45 degrees clockwise from the top.
void Compass(QImage& image, int direction) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    const double r = image.height() / 2.0 - 1.5;
    QRadialGradient face(centre, r);
    face.setColorAt(0, QColor(0x2b, 0x30, 0x38));
    face.setColorAt(1, QColor(0x1a, 0x1d, 0x22));
    p.setPen(QPen(QColor(0x4d, 0x53, 0x5e), 1.2));
    p.setBrush(face);
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(QColor(0x6b, 0x71, 0x7c), 1.0));
    for (int k = 0; k < 8; ++k) {
        // The angle runs clockwise from the top, hence sine for x and minus cosine for y: k = 2
        // lies at the right. Even ticks are 3 pixels long and odd ones 1.5.
        const double a = k * M_PI / 4;
        const double inner = k % 2 ? r - 2.0 : r - 3.5;
        p.drawLine(
            QPointF(centre.x() + inner * std::sin(a), centre.y() - inner * std::cos(a)),
            QPointF(centre.x() + (r - 0.5) * std::sin(a), centre.y() - (r - 0.5) * std::cos(a)));
    }
    if (direction < 0) {
        DrawSkinText(p, QRectF(centre.x() - 5, centre.y() - 5, 10, 10), QStringLiteral("N"), 8,
                     true, QColor(0x9a, 0xa1, 0xad));
        return;
    }
    // The origin must move to the centre before the rotation, or the needle would swing round the
    // image's corner. Positive angles turn clockwise, so direction 2 points right.
    p.translate(centre);
    p.rotate(direction * 45.0);
    QPainterPath north;
    north.moveTo(0, -r + 2.5);
    north.lineTo(3.2, 0);
    north.lineTo(-3.2, 0);
    north.closeSubpath();
    QPainterPath south;
    south.moveTo(0, r - 2.5);
    south.lineTo(3.2, 0);
    south.lineTo(-3.2, 0);
    south.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe5, 0x48, 0x4d));
    p.drawPath(north);
    p.setBrush(QColor(0xc8, 0xcd, 0xd6));
    p.drawPath(south);
    p.setBrush(QColor(0x16, 0x18, 0x1d));
    p.drawEllipse(QPointF(0, 0), 1.3, 1.3);
}

void GSensorStrip(QImage& image) {
    const QColor back(0x14, 0x14, 0x28);  // the panel's own background colour
    image.fill(back);
    QPainter p(&image);
    const int w = image.width();
    const int h = image.height();
    // The first 20 columns are the fixed scale; the rest repeats along the chart.
    p.fillRect(QRect(0, 0, 20, h), QColor(0x1c, 0x1c, 0x36));
    p.fillRect(QRect(19, 0, 1, h), QColor(0x3a, 0x3a, 0x5c));
    const QColor grid(0x26, 0x26, 0x44);
    // Lines sit at x = 39, 59 and so on, the last column of each 20-column section, so the spacing
    // stays even where such sections are joined.
    for (int x = 20 + 19; x < w; x += 20) p.fillRect(QRect(x, 0, 1, h), grid);
    for (int y : {h / 4, 3 * h / 4}) p.fillRect(QRect(20, y, w - 20, 1), grid);
    // The middle line is brighter and painted after the vertical ones, so it crosses them
    // unbroken.
    p.fillRect(QRect(20, h / 2, w - 20, 1), QColor(0x3a, 0x3a, 0x5c));
    // The ticks fill columns 14 to 18 and so touch the separator in column 19, level with the
    // three horizontal lines. Multiplying before dividing keeps 3 * h / 4 accurate: h = 90 gives
    // 67.
    for (int y : {h / 4, h / 2, 3 * h / 4})
        p.fillRect(QRect(14, y, 5, 1), QColor(0x6b, 0x71, 0x9c));
}

// Nearly every measure is a fraction of the width, so one drawing serves all icon sizes; the
// outline is one pixel wide at 48. The image is taken to be square.
void AppIcon(QImage& image) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = image.width();
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(0x3b, 0xa6, 0xf2));
    g.setColorAt(1, QColor(0x15, 0x5a, 0x9c));
    p.setPen(QPen(QColor(0x0e, 0x3f, 0x6e), s / 48.0));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, s - 2, s - 2), s * 0.2, s * 0.2);
    DrawGlyph(p, "play", QRectF(s * 0.22, s * 0.2, s * 0.6, s * 0.6), Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe5, 0x48, 0x4d));
    p.drawEllipse(QPointF(s * 0.78, s * 0.24), s * 0.09, s * 0.09);
}

// The kind chooses the drawing function, and the id then chooses the variant, such as active or
// idle. Ids are compared literally, so renumbering the skin table means changing this function as
// well.
QImage Draw(const SkinEntry& e) {
    QImage image = NewImage(e.width, e.height);
    const int footerY = 600 - 25;  // the volume slider's row in the background picture
    // The matte is the background colour at the picture's middle row, assuming a background 600
    // high. For a height of 20 that is row 585, about 0.67 down the control bar's gradient.
    const QColor footer = BackgroundRow(footerY + e.height / 2, 600);
    switch (e.kind) {
        case SkinKind::Background:
            Background(image);
            break;
        case SkinKind::Button:
            ButtonStrip(image, e);
            break;
        case SkinKind::ImageList:
            ImageList(image);
            break;
        case SkinKind::Channel:
            // Ids 341 to 346 are position channels, active from 344 on. Any other channel is drawn
            // as a volume wedge, active for 191.
            if (e.id >= 341 && e.id <= 346)
                PositionChannel(image, e.id >= 344);
            else
                VolumeChannel(image, e.id == 191, footer);
            break;
        case SkinKind::Thumb:
            if (e.id == 347 || e.id == 348)
                Thumb(image, e.id == 348, true, kBody);
            else
                Thumb(image, e.id == 194, false, footer);
            break;
        case SkinKind::Picture:
            // Ids 248 to 255 become compass directions 0 to 7, so 250 points the needle right, and
            // 247 is the dial without one. A picture id matched by no branch stays fully
            // transparent.
            if (e.id == 199 || e.id == 239)
                Logo(image, e.id == 199);
            else if (e.id == 200 || e.id == 201)
                GpsIcon(image, e.id == 200);
            else if (e.id >= 247 && e.id <= 255)
                Compass(image, e.id == 247 ? -1 : e.id - 248);
            else if (e.id == 223)
                GSensorStrip(image);
            break;
        case SkinKind::Icon:
            if (e.id == IconSkinId(133))
                AppIcon(image);
            else {
                QPainter p(&image);
                DrawGlyph(p, "speaker", QRectF(0, 0, e.width, e.height), kGlyph);
            }
            break;
    }
    return image;
}
}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin while the application object is constructed, so this must
    // come first. It lets the tool run without a display; the application object itself is needed
    // for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit code 2 means wrong usage, and 1 means that the folder or a picture could not be
    // written.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kxskinmaker OUTDIR [SHEET.png]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) return 1;
    int written = 0;
    // Optional contact sheet: every picture but the big ones, twice enlarged, on the body colour,
    // for looking the skin over in one picture.
    QImage sheet = NewImage(900, 1400, kBody);
    QPainter sheetPainter(&sheet);
    int sx = 8, sy = 8, rowHeight = 0;
    for (const SkinEntry& e : kSkinTable) {
        const QString name = QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
        // Icons share the table with the other pictures by having kIconIdBase added to their ids.
        // It is taken off again for the file name.
        const QString file = e.id >= kIconIdBase
                                 ? QStringLiteral("icon%1_%2.png").arg(e.id - kIconIdBase).arg(name)
                                 : QStringLiteral("%1_%2.png").arg(e.id).arg(name);
        const QImage image = Draw(e);
        // The size test also catches an image that could not be allocated, since that one is null.
        // The run stops at the first failure, leaving the files written so far in place.
        if (image.size() != QSize(e.width, e.height) || !image.save(out.filePath(file), "PNG")) {
            std::fprintf(stderr, "kxskinmaker: cannot write %s\n", qPrintable(file));
            return 1;
        }
        ++written;
        if (argc == 3 && e.width <= 400) {
            const int w = e.width * 2, h = e.height * 2;
            // The sheet fills row by row. Pictures 224 wide after doubling start at x = 8, 240 and
            // 472; a fourth would end at 928, past the limit of 892, and so opens a new row below
            // the tallest picture of this one.
            if (sx + w > sheet.width() - 8) {
                sx = 8;
                sy += rowHeight + 8;
                rowHeight = 0;
            }
            sheetPainter.drawImage(QRect(sx, sy, w, h), image);
            sx += w + 8;
            rowHeight = std::max(rowHeight, h);
        }
    }
    sheetPainter.end();
    // The sheet is cut to the height in use plus a margin of 8, which is why the painter has to be
    // finished first.
    if (argc == 3)
        sheet.copy(0, 0, sheet.width(), sy + rowHeight + 8).save(QString::fromLocal8Bit(argv[2]));
    std::printf("kxskinmaker: %d pictures in %s\n", written, qPrintable(out.path()));
    return 0;
}
