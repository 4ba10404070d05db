#include "dialogs/gsensor/CGSensor.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/controls/CDialogFontScaler.h"
#include "app/controls/SkinResources.h"
#include "engine/EngineMessages.h"
#include "platform/qt/QtWindowMessage.h"

namespace {
constexpr double kPixelsPerRaw = 1.0 / 64;  // one raw step of 1/64 g
constexpr double kMaxPixels = 16;
constexpr double kGPerPixel = 0.125;  // header values are in g: raw / 512
constexpr int kLeftEdge = 20;         // the strip's fixed left edge: nothing moving is drawn there
constexpr int kCursorBottom = 50;
constexpr int kCursorLength = 35;

struct AxisPlace {
    const char* label;
    int labelX, signX, valueX;
    kxp::ColorRef colour;
};
constexpr AxisPlace kAxes[3] = {{"X :", 20, 36, 42, CGSensor::kPenX},
                                {"Y :", 120, 136, 142, CGSensor::kPenY},
                                {"Z :", 220, 236, 242, CGSensor::kPenZ}};

double Clamp(int16_t raw) {
    return std::clamp(raw * kPixelsPerRaw, -kMaxPixels, kMaxPixels);
}
}  // namespace

CGSensor::CGSensor(QWidget* owner) : QWidget(owner, Qt::Tool), m_pOwner(owner) {
    setWindowTitle(QStringLiteral("G-SENSOR"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The panel's layout: 316 x 182 dialog units in "MS Shell Dlg" 8, no controls.
    DialogTemplate layout = ShellDialogLayout();
    layout.cx = 316;
    layout.cy = 182;
    CDialogFontScaler scaler;
    scaler.Apply(this, layout);
    scaler.Restore();

    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(CDialogFontScaler::ControlFontHeight(8, 96.0));
    m_font.setWeight(QFont::Normal);
    m_nMemHeight = height();
    m_mem = QImage(kMemWidth, m_nMemHeight, QImage::Format_RGB32);
    m_mem.fill(kxp::ToQColor(m_crBk));
    LoadBackground(kBackBitmap);
}

bool CGSensor::LoadBackground(int bitmapId) {
    m_back = LoadSkinImage(bitmapId).convertToFormat(QImage::Format_RGB32);
    m_nBackWidth = m_back.isNull() ? 0 : m_back.width();
    m_nBackHeight = m_back.isNull() ? 0 : m_back.height();
    update();
    return !m_back.isNull();
}

GSensorPoint CGSensor::ToPoint(const GSENSOR_VALENTRY& raw) {
    return GSensorPoint{Clamp(raw.x), Clamp(raw.y), Clamp(raw.z), raw.frame};
}

void CGSensor::AxisTexts(double value, QString& sign, QString& text) {
    sign = value < 0 ? QStringLiteral("-") : QStringLiteral("+");
    text = QString::asprintf("%.3f%s", std::fabs(value), "G");
}

int CGSensor::StepOf(double pixelsPerSample) {
    return pixelsPerSample < 4 ? 4 : static_cast<int>(pixelsPerSample + 2);
}

void CGSensor::SetSource(const GSensorHeader& header) {
    m_gsHeader = header;
    m_nCount = static_cast<int>(header.length >> 3);
    m_nCursor = 0;
    // Samples converted for the former header belong to another file.
    m_samples.clear();
    if (header.length == 0) {
        ScaleToWindow();
        update();
    }
}

void CGSensor::SetSamples(const GSENSOR_VALENTRY* samples, size_t count) {
    // A header may announce more than its file holds: only what was delivered is converted.
    const size_t n = samples ? std::min(count, static_cast<size_t>(m_nCount)) : 0;
    m_samples.resize(n);
    for (size_t i = 0; i < n; ++i) m_samples[i] = ToPoint(samples[i]);
    update();
}

void CGSensor::ScaleToWindow() {
    m_nDrawCount =
        static_cast<int>(std::min(static_cast<size_t>(std::max(m_nCount, 0)), m_samples.size()));
    if (m_nDrawCount <= 0) {
        m_nDrawCount = 0;
        m_points.clear();
        return;
    }
    m_dPixelsPerSample = static_cast<double>(width()) / m_nDrawCount;
    m_points.assign(m_samples.begin(), m_samples.begin() + m_nDrawCount);
    m_nCursor = std::min(m_nCursor, m_nDrawCount - 1);
}

void CGSensor::SetPlayTime(double x, int frame) {
    const int oldX = m_nCursorX;
    m_nCursorX = static_cast<int>(x);
    const int n = m_nDrawCount;
    if (n < 2) return;
    bool header = false;
    auto t = [&](int i) { return static_cast<int>(m_points[static_cast<size_t>(i)].time); };
    int k = m_nCursor;
    if (frame < t(0)) {
        k = 0;
    } else if (k >= 0 && k < n - 1 && t(k) <= frame && frame <= t(k + 1)) {
        // The cursor pair still encloses the frame: on reaching either sample's frame the header
        // shows the sample being left, and the cursor then moves on.
        if (frame == t(k) || frame == t(k + 1)) {
            const GSensorPoint& p = m_points[static_cast<size_t>(k)];
            DrawHeader(p.x * kGPerPixel, p.y * kGPerPixel, p.z * kGPerPixel);
            header = true;
        }
        if (frame == t(k + 1) && k < n - 2) ++k;
    } else {
        k = n - 1;
        for (int i = 0; i <= n - 2; ++i) {
            if (t(i) <= frame && frame <= t(i + 1)) {
                k = i;
                break;
            }
        }
    }
    // The position comes with every frame shown, the picture changes far less often: a paint
    // with the cursor, its sample and the header as they were would draw the same picture.
    const bool moved = m_nCursorX != oldX || k != m_nCursor || header;
    m_nCursor = k;
    if (moved) update();
}

void CGSensor::SetBkColor(kxp::ColorRef color) {
    m_crBk = color == kSysBtnFace ? kxp::ToColorRef(palette().color(QPalette::Button)) : color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kxp::ToQColor(m_crBk));
    setPalette(pal);
    m_bRefill = true;
    update();
}

int CGSensor::Baseline() const {
    return m_nViewSize == 0 ? height() / 2 - 5 : height() / 2 + 7;
}

void CGSensor::DrawHeader(double x, double y, double z) {
    m_header[0] = x;
    m_header[1] = y;
    m_header[2] = z;
    ++m_nHeaderDraws;
    m_bHeaderDrawn = true;
    QPainter p(&m_mem);
    p.fillRect(0, 0, kMemWidth, kHeaderHeight, kxp::ToQColor(m_crBk));
    p.setFont(m_font);
    // Each text on one line from the band's top-left, laid out once and kept: the header shows
    // the same few texts again and again.
    for (int a = 0; a < 3; ++a) {
        QString sign, text;
        AxisTexts(m_header[a], sign, text);
        p.setPen(kxp::ToQColor(kAxes[a].colour));
        p.drawStaticText(QPointF(kAxes[a].labelX, 0),
                         HeaderText(QString::fromLatin1(kAxes[a].label)));
        p.drawStaticText(QPointF(kAxes[a].signX, 0), HeaderText(sign));
        p.drawStaticText(QPointF(kAxes[a].valueX, 0), HeaderText(text));
    }
}

const QStaticText& CGSensor::HeaderText(const QString& text) {
    auto it = m_headerTexts.find(text);
    if (it != m_headerTexts.end()) return it.value();
    // The values have a few thousand texts between them: a full cache starts again.
    if (m_headerTexts.size() >= kHeaderTextCache) m_headerTexts.clear();
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), m_font);
    return m_headerTexts.insert(text, laidOut).value();
}

void CGSensor::DrawBackground() {
    // Only the columns the panel shows: the picture is drawn afresh for every paint, from the
    // backdrop composed once for the colour, the strip and the picture's height.
    const int shown = std::clamp(width(), 0, kMemWidth);
    const int height = m_nMemHeight - kHeaderHeight;
    if (height <= 0) return;
    if (BackdropStale(shown, height)) ComposeBackdrop(shown, height);
    // Both pictures are 32-bit RGB: a copy of rows.
    const size_t bytes = static_cast<size_t>(shown) * 4;
    for (int y = 0; y < height && bytes > 0; ++y)
        std::memcpy(m_mem.scanLine(kHeaderHeight + y), m_backdrop.constScanLine(y), bytes);
}

bool CGSensor::BackdropStale(int shown, int height) const {
    return m_backdrop.height() != height || m_backdrop.width() < shown ||
           m_backdropColour != m_crBk || m_backdropStrip != m_back.cacheKey();
}

void CGSensor::ComposeBackdrop(int width, int height) {
    // As wide as the panel shows, not as the whole picture: a panel made wider composes anew.
    m_backdrop = QImage(std::max(width, 1), height, QImage::Format_RGB32);
    m_backdrop.fill(kxp::ToQColor(m_crBk));
    m_backdropColour = m_crBk;
    m_backdropStrip = m_back.cacheKey();
    if (m_back.isNull()) return;
    // One whole strip, then its columns from x 20 on side by side up to the picture's width:
    // the strip's first 20 columns form a fixed left edge.
    QPainter p(&m_backdrop);
    p.drawImage(0, 0, m_back);
    const int w = m_nBackWidth;
    const int copies = w > kLeftEdge ? (kMemWidth - w) / (w - kLeftEdge) : 0;
    for (int i = 0; i < copies && w + i * (w - kLeftEdge) < width; ++i)
        p.drawImage(w + i * (w - kLeftEdge), 0, m_back, kLeftEdge, 0, w - kLeftEdge, m_nBackHeight);
}

void CGSensor::DrawCursor(int x, int y, int length) {
    if (m_nCursorX <= kLeftEdge || y - length < 0) return;
    QPainter p(&m_mem);
    if (m_bMergePen) p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    p.setPen(QPen(kxp::ToQColor(kCursorColor), 0));
    // The far end is left out, as a line to it always was.
    p.drawLine(x, y, x, y - length + 1);
}

void CGSensor::DrawSegment(AxisLines& lines, int i0, int xa, int i1, int xb, int baseline) {
    if (xb <= kLeftEdge) return;
    const GSensorPoint& a = m_points[static_cast<size_t>(i0)];
    const GSensorPoint& b = m_points[static_cast<size_t>(i1)];
    const double va[3] = {a.x, a.y, a.z};
    const double vb[3] = {b.x, b.y, b.z};
    for (int axis = 0; axis < 3; ++axis)
        lines[static_cast<size_t>(axis)].append(QLine(std::max(xa, kLeftEdge),
                                                      static_cast<int>(baseline - va[axis]), xb,
                                                      static_cast<int>(baseline - vb[axis])));
}

bool CGSensor::CurveLines(int baseline, AxisLines& lines) {
    const int n = m_nDrawCount;
    if (m_nCursor < 0 || n < 2 || m_nCursor >= n) return false;
    if (m_nCursor == 0) m_nLastCursor = m_nLastX = 0;
    m_bMergePen = true;
    const int s = StepOf(m_dPixelsPerSample);

    // The cursor sample's x: where it was drawn before, or the play position's x, advancing by
    // at most one step when the cursor moved on by one sample.
    int x0 = m_nCursorX;
    if (m_nCursor == m_nLastCursor) {
        x0 = m_nLastX;
    } else if (m_nCursor == m_nLastCursor + 1 && m_nCursorX - m_nLastX > s) {
        x0 = m_nLastX + s;
    }
    const int w = width();
    if (x0 + 2 * s < w) {
        int xa = x0;
        for (int i = m_nCursor; i < n - 1; ++i, xa += s) {
            DrawSegment(lines, i, xa, i + 1, xa + s, baseline);
            if (xa + 3 * s >= w) break;
        }
    }
    if (m_nCursor != m_nLastCursor) {
        m_nLastX = x0;
        m_nLastCursor = m_nCursor;
    }
    if (x0 - 2 * s > 0) {
        int xb = x0;
        for (int i = m_nCursor; i > 0; --i, xb -= s) {
            DrawSegment(lines, i - 1, xb - s, i, xb, baseline);
            if (xb - 3 * s <= 0) break;
        }
    }
    return true;
}

void CGSensor::MergeLines(QImage& image, const AxisLines& lines) {
    // Each line merges into the picture on its own, so the order of the lines does not change
    // what is drawn.
    QPainter p(&image);
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    for (int axis = 0; axis < 3; ++axis) {
        if (lines[static_cast<size_t>(axis)].isEmpty()) continue;
        p.setPen(QPen(kxp::ToQColor(kAxes[axis].colour), 0));
        p.drawLines(lines[static_cast<size_t>(axis)]);
    }
}

void CGSensor::DrawCurves(int baseline) {
    AxisLines lines;
    if (CurveLines(baseline, lines)) MergeLines(m_mem, lines);
}

bool CGSensor::DrawMergedChart(int baseline) {
    // Once lines merge (OR) with what lies below, the cursor tick merges too, and a picture of
    // ORed parts does not depend on their order. So a paint that draws the same curves on the
    // same backdrop as the last one only puts back the pixels under the last tick and draws the
    // new tick: the curves stay where they are while the cursor moves within one sample.
    const int shown = std::clamp(width(), 0, kMemWidth);
    const int height = m_nMemHeight - kHeaderHeight;
    if (!m_bMergePen || height <= 0) return false;
    const bool stale = BackdropStale(shown, height);
    AxisLines lines;
    CurveLines(baseline, lines);
    // A header band drawn anew has lost what the lines drew into it.
    const bool same = m_bMemHoldsChart && !stale && m_chartBackdrop == m_backdrop.cacheKey() &&
                      m_chartShown == shown && !(m_bHeaderDrawn && m_chartTouchesHeader) &&
                      m_chartLines == lines;
    if (!same) {
        DrawBackground();
        MergeLines(m_mem, lines);
        m_chartTouchesHeader = false;
        for (const auto& axis : lines) {
            for (const QLine& l : axis) {
                if (std::min(l.y1(), l.y2()) < kHeaderHeight) m_chartTouchesHeader = true;
            }
        }
        m_chartLines = std::move(lines);
        m_chartShown = shown;
        m_chartBackdrop = m_backdrop.cacheKey();
        m_bMemHoldsChart = true;
    } else if (m_nTickX >= 0) {
        PutUnderTick(false);
    }
    m_bHeaderDrawn = false;
    m_nTickX = -1;
    if (m_nDrawCount != 0) {
        m_nTickX = m_nCursorX;
        PutUnderTick(true);
        DrawCursor(m_nCursorX, kCursorBottom, kCursorLength);
    }
    return true;
}

void CGSensor::PutUnderTick(bool keep) {
    // The columns around the tick below the header band, the ones the picture shows.
    const int from = std::max(m_nTickX - 1, 0);
    const int to = std::min(m_nTickX + 2, std::clamp(width(), 0, kMemWidth));
    const int rows = m_nMemHeight - kHeaderHeight;
    if (from >= to || rows <= 0) {
        if (keep) m_underTick.clear();
        return;
    }
    const size_t bytes = static_cast<size_t>(to - from) * 4;
    if (keep) m_underTick.resize(bytes * static_cast<size_t>(rows));
    if (m_underTick.size() != bytes * static_cast<size_t>(rows)) return;
    for (int y = 0; y < rows; ++y) {
        uint8_t* picture = m_mem.scanLine(kHeaderHeight + y) + from * 4;
        uint8_t* kept = m_underTick.data() + bytes * static_cast<size_t>(y);
        if (keep)
            std::memcpy(kept, picture, bytes);
        else
            std::memcpy(picture, kept, bytes);
    }
}

void CGSensor::EnsureMemHeight() {
    if (height() <= m_nMemHeight) return;
    // A panel made low and laid out taller keeps its header band in a taller picture.
    QImage taller(kMemWidth, height(), QImage::Format_RGB32);
    taller.fill(kxp::ToQColor(m_crBk));
    QPainter(&taller).drawImage(0, 0, m_mem);
    m_mem = taller;
    m_bMemHoldsChart = false;
    m_nMemHeight = height();
}

void CGSensor::resizeEvent(QResizeEvent* event) {
    EnsureMemHeight();
    QWidget::resizeEvent(event);
}

void CGSensor::paintEvent(QPaintEvent*) {
    EnsureMemHeight();
    if (m_bRefill) {
        m_mem.fill(kxp::ToQColor(m_crBk));
        m_bMemHoldsChart = false;
        m_bRefill = false;
        DrawHeader(0, 0, 0);
    }
    const int baseline = Baseline();
    if (!DrawMergedChart(baseline)) {
        m_bMemHoldsChart = false;
        DrawBackground();
        if (m_nDrawCount != 0) DrawCursor(m_nCursorX, kCursorBottom, kCursorLength);
        DrawCurves(baseline);
    }
    QPainter(this).drawImage(0, 0, m_mem, 0, 0, width(), height());
}

void CGSensor::closeEvent(QCloseEvent* event) {
    // The panel never closes itself: the main window hides and destroys it.
    event->ignore();
    if (m_pOwner) kxp::SendMessage(kxp::AttachWindow(m_pOwner), UWM_SHOW_GSENSOR, 0, 0);
}

void CGSensor::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();  // swallowed: a double-click does nothing on the chart
}
