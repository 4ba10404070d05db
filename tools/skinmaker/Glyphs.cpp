/*
 * Paints small one-colour symbols and centred text for a skin with QPainter. DrawGlyph looks a
 * name up in Table and calls the matching function with the painter, a box and a colour. These
 * functions place their points through At as fractions of the box, or in units of its width, so a
 * symbol scales with its box; Fill paints solid shapes and Stroke makes the pen for lines. They
 * leave pen and brush changed and rely on DrawGlyph to save and restore the painter around them.
 */
#include "Glyphs.h"

#include <QFont>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace {
using GlyphFn = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Round caps reach half the pen width beyond the end points, so line ends need that much distance
// from the edge of the box. Callers pass a share of the box width, which keeps the line weight in
// proportion.
QPen Stroke(const QColor& c, double width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// (0, 0) is the top left corner and (1, 1) the bottom right, with y growing downwards. In a box
// with left 10 and width 20, fx 0.25 gives x = 15.
QPointF At(const QRectF& b, double fx, double fy) {
    return QPointF(b.left() + fx * b.width(), b.top() + fy * b.height());
}

// Without a pen the shape ends exactly at its path. The painter is left with no pen, so a function
// that draws lines after a Fill must set its pen again.
void Fill(QPainter& p, const QPainterPath& path, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

// x0 must be the smaller value. The tip lies at x1 when right is true and at x0 otherwise, halfway
// down the box.
QPainterPath Triangle(const QRectF& b, double x0, double x1, bool right) {
    QPainterPath path;
    if (right) {
        path.moveTo(At(b, x0, 0.15));
        path.lineTo(At(b, x1, 0.5));
        path.lineTo(At(b, x0, 0.85));
    } else {
        path.moveTo(At(b, x1, 0.15));
        path.lineTo(At(b, x0, 0.5));
        path.lineTo(At(b, x1, 0.85));
    }
    path.closeSubpath();
    return path;
}

void Play(QPainter& p, const QRectF& b, const QColor& c) {
    Fill(p, Triangle(b, 0.25, 0.85, true), c);
}

void Pause(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath path;
    // The bars scale with the box, but the corner radius of 1 is in painter units and stays the
    // same at any size.
    path.addRoundedRect(QRectF(At(b, 0.22, 0.15), At(b, 0.42, 0.85)), 1, 1);
    path.addRoundedRect(QRectF(At(b, 0.58, 0.15), At(b, 0.78, 0.85)), 1, 1);
    Fill(p, path, c);
}

void Stop(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(QRectF(At(b, 0.2, 0.2), At(b, 0.8, 0.8)), 1.5, 1.5);
    Fill(p, path, c);
}

void Fast(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath path = Triangle(b, 0.08, 0.52, true);
    path.addPath(Triangle(b, 0.48, 0.92, true));
    Fill(p, path, c);
}

void Slow(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath path = Triangle(b, 0.08, 0.52, false);
    path.addPath(Triangle(b, 0.48, 0.92, false));
    Fill(p, path, c);
}

void Open(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath back;
    back.moveTo(At(b, 0.08, 0.22));
    back.lineTo(At(b, 0.38, 0.22));
    back.lineTo(At(b, 0.46, 0.32));
    back.lineTo(At(b, 0.88, 0.32));
    back.lineTo(At(b, 0.88, 0.82));
    back.lineTo(At(b, 0.08, 0.82));
    back.closeSubpath();
    QColor dim = c;
    // Scales the colour's own alpha instead of replacing it, so the back stays fainter than the
    // front even for a translucent colour: 0.8 becomes 0.44.
    dim.setAlphaF(0.55 * c.alphaF());
    Fill(p, back, dim);
    QPainterPath front;
    front.moveTo(At(b, 0.2, 0.44));
    front.lineTo(At(b, 0.98, 0.44));
    front.lineTo(At(b, 0.86, 0.82));
    front.lineTo(At(b, 0.08, 0.82));
    front.closeSubpath();
    Fill(p, front, c);
}

void Snapshot(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath body;
    body.addRoundedRect(QRectF(At(b, 0.06, 0.3), At(b, 0.94, 0.84)), 2, 2);
    QPainterPath top;
    top.addRoundedRect(QRectF(At(b, 0.32, 0.18), At(b, 0.66, 0.34)), 1, 1);
    // The two parts overlap between 0.30 and 0.34 of the height; united turns them into one
    // outline before the lens is cut out.
    body = body.united(top);
    const QPointF centre = At(b, 0.5, 0.57);
    const double r = b.width() * 0.2;
    QPainterPath lens;
    lens.addEllipse(centre, r, r);
    Fill(p, body.subtracted(lens), c);
    QPainterPath inner;
    // The smaller disc leaves a ring of the lens hole open, where the background shows through: in
    // a box 20 wide the hole has radius 4 and the disc 2.2.
    inner.addEllipse(centre, r * 0.55, r * 0.55);
    Fill(p, inner, c);
}

void Save(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.11));
    p.setBrush(Qt::NoBrush);
    p.drawLine(At(b, 0.5, 0.1), At(b, 0.5, 0.6));
    p.drawPolyline(QPolygonF({At(b, 0.28, 0.4), At(b, 0.5, 0.62), At(b, 0.72, 0.4)}));
    p.drawPolyline(
        QPolygonF({At(b, 0.12, 0.62), At(b, 0.12, 0.88), At(b, 0.88, 0.88), At(b, 0.88, 0.62)}));
}

void Delete(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath can;
    can.moveTo(At(b, 0.22, 0.3));
    can.lineTo(At(b, 0.78, 0.3));
    can.lineTo(At(b, 0.72, 0.9));
    can.lineTo(At(b, 0.28, 0.9));
    can.closeSubpath();
    QPainterPath cuts;
    // Three slots, each 0.05 of the width, are cut out of the can and not painted over it, so they
    // work on any background.
    for (double x : {0.38, 0.5, 0.62})
        cuts.addRect(QRectF(At(b, x - 0.025, 0.4), At(b, x + 0.025, 0.8)));
    Fill(p, can.subtracted(cuts), c);
    QPainterPath lid;
    lid.addRoundedRect(QRectF(At(b, 0.14, 0.17), At(b, 0.86, 0.25)), 1, 1);
    lid.addRoundedRect(QRectF(At(b, 0.4, 0.08), At(b, 0.6, 0.2)), 1, 1);
    Fill(p, lid, c);
}

void Gear(QPainter& p, const QRectF& b, const QColor& c) {
    const QPointF centre = b.center();
    const double outer = b.width() * 0.46;
    const double inner = b.width() * 0.33;
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen sectors of 22.5 degrees alternate between the outer and the inner radius. A sector
    // starts at the angle where the last one ended, so the line joining them runs along the radius
    // and forms the flank of a tooth.
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i - 0.5) * M_PI / teeth;
        const double a1 = (i + 0.5) * M_PI / teeth;
        const double r = (i % 2 == 0) ? outer : inner;
        const QPointF p0(centre.x() + r * std::cos(a0), centre.y() + r * std::sin(a0));
        const QPointF p1(centre.x() + r * std::cos(a1), centre.y() + r * std::sin(a1));
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, b.width() * 0.14, b.width() * 0.14);
    Fill(p, gear.subtracted(hole), c);
}

void Repeat(QPainter& p, const QRectF& b, const QColor& c) {
    const double w = b.width() * 0.11;
    p.setPen(Stroke(c, w));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(At(b, 0.16, 0.22), At(b, 0.84, 0.78));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arcs cover 30 to 180 and 210 to 360 degrees, and the arrow heads sit at the two gaps.
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    QPainterPath heads;
    heads.moveTo(At(b, 0.74, 0.12));
    heads.lineTo(At(b, 0.96, 0.36));
    heads.lineTo(At(b, 0.66, 0.42));
    heads.closeSubpath();
    heads.moveTo(At(b, 0.26, 0.88));
    heads.lineTo(At(b, 0.04, 0.64));
    heads.lineTo(At(b, 0.34, 0.58));
    heads.closeSubpath();
    Fill(p, heads, c);
}

// Half a turn: an arrow round the upper half and a picture frame standing on its head.
void Rotate(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.1));
    p.setBrush(Qt::NoBrush);
    // Runs from 20 to 180 degrees, over the top; the head is filled separately at the right end.
    p.drawArc(QRectF(At(b, 0.12, 0.1), At(b, 0.88, 0.86)), 20 * 16, 160 * 16);
    QPainterPath head;
    head.moveTo(At(b, 0.72, 0.5));
    head.lineTo(At(b, 1.0, 0.36));
    head.lineTo(At(b, 0.86, 0.62));
    head.closeSubpath();
    Fill(p, head, c);
    QPainterPath frame;
    frame.moveTo(At(b, 0.3, 0.9));
    frame.lineTo(At(b, 0.7, 0.9));
    frame.lineTo(At(b, 0.5, 0.56));
    frame.closeSubpath();
    Fill(p, frame, c);
}

void Kml(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.09));
    // drawPath also fills an open path with the current brush, so without NoBrush the route could
    // come out as a solid area.
    p.setBrush(Qt::NoBrush);
    QPainterPath route;
    route.moveTo(At(b, 0.12, 0.86));
    route.cubicTo(At(b, 0.5, 0.86), At(b, 0.2, 0.5), At(b, 0.56, 0.5));
    // Starts where the first curve ends, and the control points on both sides lie at the same
    // height of 0.5, so the curves meet without a kink.
    route.cubicTo(At(b, 0.8, 0.5), At(b, 0.7, 0.3), At(b, 0.76, 0.3));
    p.drawPath(route);
    QPainterPath pin;
    pin.addEllipse(At(b, 0.76, 0.24), b.width() * 0.15, b.width() * 0.15);
    Fill(p, pin, c);
    QPainterPath dot;
    dot.addEllipse(At(b, 0.12, 0.86), b.width() * 0.08, b.width() * 0.08);
    Fill(p, dot, c);
}

void MapPin(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath pin;
    const QPointF top = At(b, 0.5, 0.36);
    const double r = b.width() * 0.3;
    pin.addEllipse(top, r, r);
    QPainterPath tail;
    // The tail starts just inside the circle, since 0.86 squared plus 0.5 squared is about 0.99,
    // so united joins the two without a gap.
    tail.moveTo(top.x() - r * 0.86, top.y() + r * 0.5);
    tail.lineTo(At(b, 0.5, 0.95));
    tail.lineTo(top.x() + r * 0.86, top.y() + r * 0.5);
    tail.closeSubpath();
    pin = pin.united(tail);
    QPainterPath hole;
    hole.addEllipse(top, r * 0.42, r * 0.42);
    Fill(p, pin.subtracted(hole), c);
}

void Wave(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.1));
    p.setBrush(Qt::NoBrush);
    QPainterPath wave;
    wave.moveTo(At(b, 0.04, 0.55));
    wave.lineTo(At(b, 0.24, 0.55));
    wave.lineTo(At(b, 0.36, 0.15));
    wave.lineTo(At(b, 0.52, 0.88));
    wave.lineTo(At(b, 0.66, 0.35));
    wave.lineTo(At(b, 0.76, 0.55));
    wave.lineTo(At(b, 0.96, 0.55));
    p.drawPath(wave);
}

void Wrench(QPainter& p, const QRectF& b, const QColor& c) {
    p.save();
    // Moving to the centre before turning makes the box centre the pivot. The shapes below are
    // therefore drawn upright around (0, 0), in units of the box width.
    p.translate(b.center());
    p.rotate(-45);
    const double s = b.width();
    QPainterPath handle;
    handle.addRoundedRect(QRectF(-0.08 * s, -0.1 * s, 0.16 * s, 0.52 * s), 0.05 * s, 0.05 * s);
    QPainterPath head;
    head.addEllipse(QPointF(0, -0.22 * s), 0.2 * s, 0.2 * s);
    QPainterPath jaw;
    // Reaches above the top of the head, from -0.46 to -0.22 against the head's -0.42, so the cut
    // is open at the top.
    jaw.addRect(QRectF(-0.07 * s, -0.46 * s, 0.14 * s, 0.24 * s));
    Fill(p, handle.united(head).subtracted(jaw), c);
    p.restore();
}

void Padlock(QPainter& p, const QRectF& b, const QColor& c, bool open) {
    QPainterPath body;
    body.addRoundedRect(QRectF(At(b, 0.18, 0.45), At(b, 0.82, 0.92)), 1.5, 1.5);
    QPainterPath hole;
    hole.addEllipse(At(b, 0.5, 0.64), b.width() * 0.07, b.width() * 0.07);
    Fill(p, body.subtracted(hole), c);
    // Set after the body, because Fill has just removed the pen.
    p.setPen(Stroke(c, b.width() * 0.11));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    // The open lock moves the shackle 0.22 to the right and leaves out its right leg, so it hangs
    // on by the left one.
    const double shift = open ? 0.22 : 0.0;
    shackle.moveTo(At(b, 0.3 + shift, 0.46));
    shackle.lineTo(At(b, 0.3 + shift, 0.3));
    // The ellipse has its centre at height 0.3, so the arc begins where the left leg ended; the
    // negative sweep takes it clockwise over the top to the right side.
    shackle.arcTo(QRectF(At(b, 0.3 + shift, 0.1), At(b, 0.7 + shift, 0.5)), 180, -180);
    if (!open) shackle.lineTo(At(b, 0.7, 0.46));
    p.drawPath(shackle);
}

void Unlock(QPainter& p, const QRectF& b, const QColor& c) {
    Padlock(p, b, c, true);
}
void Lock(QPainter& p, const QRectF& b, const QColor& c) {
    Padlock(p, b, c, false);
}

void Palette(QPainter& p, const QRectF& b, const QColor& c) {
    const QPointF centre = b.center();
    const double r = b.width() * 0.42;
    QPainterPath disc;
    disc.addEllipse(centre, r, r);
    QPainterPath holes;
    const double hr = b.width() * 0.09;
    // With y growing downwards, these angles put the holes along the upper part of the disc.
    // Neighbours are about 0.21 of the width apart and 0.18 wide, so they do not touch.
    for (double a : {200.0, 250.0, 300.0, 350.0})
        holes.addEllipse(QPointF(centre.x() + 0.6 * r * std::cos(a * M_PI / 180),
                                 centre.y() + 0.6 * r * std::sin(a * M_PI / 180)),
                         hr, hr);
    QPainterPath notch;
    // Its centre is about 0.31 of the width from the middle and its radius 0.144, together more
    // than the disc's 0.42, so the notch breaks through the rim.
    notch.addEllipse(QPointF(centre.x() + 0.55 * r, centre.y() + 0.5 * r), hr * 1.6, hr * 1.6);
    Fill(p, disc.subtracted(holes).subtracted(notch), c);
}

void Expand(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.1));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({At(b, 0.12, 0.4), At(b, 0.12, 0.12), At(b, 0.4, 0.12)}));
    p.drawPolyline(QPolygonF({At(b, 0.6, 0.12), At(b, 0.88, 0.12), At(b, 0.88, 0.4)}));
    p.drawPolyline(QPolygonF({At(b, 0.88, 0.6), At(b, 0.88, 0.88), At(b, 0.6, 0.88)}));
    p.drawPolyline(QPolygonF({At(b, 0.4, 0.88), At(b, 0.12, 0.88), At(b, 0.12, 0.6)}));
    QPainterPath box;
    box.addRoundedRect(QRectF(At(b, 0.32, 0.34), At(b, 0.68, 0.66)), 1, 1);
    Fill(p, box, c);
}

void Close(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.13));
    p.drawLine(At(b, 0.22, 0.22), At(b, 0.78, 0.78));
    p.drawLine(At(b, 0.78, 0.22), At(b, 0.22, 0.78));
}

void Minimise(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.13));
    p.drawLine(At(b, 0.22, 0.72), At(b, 0.78, 0.72));
}

void Pin(QPainter& p, const QRectF& b, const QColor& c) {
    p.setPen(Stroke(c, b.width() * 0.1));
    // drawRoundedRect would fill the frame with whatever brush the painter still carries.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(At(b, 0.14, 0.2), At(b, 0.86, 0.8)), 1.5, 1.5);
    p.drawLine(At(b, 0.14, 0.38), At(b, 0.86, 0.38));
}

void Speaker(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath body;
    body.moveTo(At(b, 0.08, 0.36));
    body.lineTo(At(b, 0.28, 0.36));
    body.lineTo(At(b, 0.52, 0.12));
    body.lineTo(At(b, 0.52, 0.88));
    body.lineTo(At(b, 0.28, 0.64));
    body.lineTo(At(b, 0.08, 0.64));
    body.closeSubpath();
    Fill(p, body, c);
    p.setPen(Stroke(c, b.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    // Starting at -50 degrees and sweeping 100 centres the wave on three o'clock, facing away from
    // the speaker.
    p.drawArc(QRectF(At(b, 0.42, 0.3), At(b, 0.78, 0.7)), -50 * 16, 100 * 16);
    p.drawArc(QRectF(At(b, 0.38, 0.12), At(b, 0.96, 0.88)), -50 * 16, 100 * 16);
}

void Satellite(QPainter& p, const QRectF& b, const QColor& c) {
    p.save();
    p.translate(b.center());
    p.rotate(-35);
    const double s = b.width();
    QPainterPath sat;
    // The body ends at 0.12 and the panels begin at 0.18 from the centre, leaving a gap of 0.06 on
    // both sides.
    sat.addRoundedRect(QRectF(-0.12 * s, -0.12 * s, 0.24 * s, 0.24 * s), 1, 1);
    sat.addRect(QRectF(-0.48 * s, -0.09 * s, 0.3 * s, 0.18 * s));
    sat.addRect(QRectF(0.18 * s, -0.09 * s, 0.3 * s, 0.18 * s));
    Fill(p, sat, c);
    p.restore();
}

const std::map<std::string, GlyphFn, std::less<>>& Table() {
    // Built on the first call and kept from then on. std::less<> lets find take a string_view
    // without making a std::string. The keys are what callers pass and need not match the function
    // names, as with "toolbox" and Gear.
    static const std::map<std::string, GlyphFn, std::less<>> table = {
        {"play", Play},
        {"pause", Pause},
        {"stop", Stop},
        {"fast", Fast},
        {"slow", Slow},
        {"open", Open},
        {"snapshot", Snapshot},
        {"save", Save},
        {"delete", Delete},
        {"toolbox", Gear},
        {"repeat", Repeat},
        {"rotate", Rotate},
        {"kml", Kml},
        {"map", MapPin},
        {"gsensor", Wave},
        {"repair", Wrench},
        {"unlock", Unlock},
        {"lock", Lock},
        {"color", Palette},
        {"size", Expand},
        {"exit", Close},
        {"min", Minimise},
        {"dock", Pin},
        {"speaker", Speaker},
        {"satellite", Satellite},
    };
    return table;
}
}  // namespace

// Returns false for a name that is not in the table, before the painter is touched. Names have to
// match exactly, including case.
bool DrawGlyph(QPainter& p, std::string_view name, const QRectF& box, const QColor& color) {
    const auto it = Table().find(name);
    if (it == Table().end()) return false;
    // Guards the caller's pen, brush and render hints, which the symbol functions change freely.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    it->second(p, box, color);
    p.restore();
    return true;
}

void DrawSkinText(QPainter& p, const QRectF& box, const QString& text, int pixelSize, bool bold,
                  const QColor& color) {
    p.save();
    QFont f(QStringLiteral("Liberation Sans"));
    // A size in pixels, unlike one in points, does not depend on the resolution of the paint
    // device.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    // The painter takes a copy of the font, so size, weight and hinting have to be set before this
    // call.
    p.setFont(f);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}
