#pragma once
// The G-sensor panel: a strip chart of the three acceleration axes of the open recording, the
// sample under the play position marked by a short cursor tick and its values written in a
// header band. The main window makes it, docks it into its layout or lets it float, feeds it the
// header and the samples the player posts for each opened file, moves its cursor with every
// position message, and destroys it when the panel is hidden.
//
// Everything is drawn into one 1280-pixel-wide picture of the panel's own and copied to the
// screen in one step, so the panel does not flicker while the cursor moves.
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLine>
#include <QPointer>
#include <QStaticText>
#include <QVector>
#include <QWidget>
#include <array>
#include <cstddef>
#include <vector>

#include "platform/qt/ColorRef.h"
#include "storage/recording/RecordingFormat.h"

// One converted sample: each axis the raw value / 64, held to -16..16 (one unit is one pixel of
// curve height), and the sample's frame number.
struct GSensorPoint {
    double x = 0;
    double y = 0;
    double z = 0;
    uint16_t time = 0;
};

class CGSensor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 183;
    static constexpr int kMemWidth = 1280;
    static constexpr int kHeaderHeight = 15;
    // Colour argument of SetBkColor meaning "the system's button face".
    static constexpr kxp::ColorRef kSysBtnFace = 0xFFFFFFFF;
    static constexpr kxp::ColorRef kPenX = 0x0000FF, kPenY = 0x00FF00, kPenZ = 0xFF8080;
    static constexpr kxp::ColorRef kCursorColor = 0x00FFFF;

    // A hidden tool window of owner's with the caption "G-SENSOR", at its layout's size.
    explicit CGSensor(QWidget* owner);

    // The header of the file opened now: announces its samples' byte count. The cursor goes
    // back to the first sample, and the samples of the former file are dropped; with no samples
    // announced the chart is cleared at once.
    void SetSource(const GSensorHeader& header);
    // Converts the samples delivered for the header; never more than the header announced nor
    // more than were delivered.
    void SetSamples(const GSENSOR_VALENTRY* samples, size_t count);
    // Makes the converted samples the drawn ones, spread over the panel's width.
    void ScaleToWindow();
    // x: the play position's x in the panel; frame: the frame shown now.
    void SetPlayTime(double x, int frame);
    void SetViewSize(int viewMode) { m_nViewSize = viewMode; }
    void SetBkColor(kxp::ColorRef color);
    // The background strip of a bitmap id; false (and none) for an unknown id.
    bool LoadBackground(int bitmapId);

    // A sample as the chart keeps it.
    static GSensorPoint ToPoint(const GSENSOR_VALENTRY& raw);
    // The sign and value texts of one axis in the header band ("+", "0.500G").
    static void AxisTexts(double value, QString& sign, QString& text);
    // Pixels between two drawn samples for a number of pixels per sample.
    static int StepOf(double pixelsPerSample);

    // Read-outs for the main window and the tests.
    int AnnouncedCount() const { return m_nCount; }
    int ConvertedCount() const { return static_cast<int>(m_samples.size()); }
    int DrawCount() const { return m_nDrawCount; }
    int Cursor() const { return m_nCursor; }
    int CursorX() const { return m_nCursorX; }
    double PixelsPerSample() const { return m_dPixelsPerSample; }
    int Baseline() const;
    // How often the header band was drawn, and the values it shows now (in G).
    int HeaderDraws() const { return m_nHeaderDraws; }
    const double* HeaderValues() const { return m_header; }
    kxp::ColorRef BkColor() const { return m_crBk; }
    const QImage& MemImage() const { return m_mem; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawHeader(double x, double y, double z);
    // A header text laid out in the panel's font.
    const QStaticText& HeaderText(const QString& text);
    void DrawBackground();
    // Whether the backdrop must be composed anew for the columns shown and the chart's height.
    bool BackdropStale(int shown, int height) const;
    void ComposeBackdrop(int width, int height);
    void DrawCursor(int x, int y, int length);
    void DrawCurves(int baseline);
    using AxisLines = std::array<QVector<QLine>, 3>;
    // The curves' lines around the cursor sample; false when there is nothing to draw.
    bool CurveLines(int baseline, AxisLines& lines);
    static void MergeLines(QImage& image, const AxisLines& lines);
    // The whole chart, drawn again only where it changed; false while lines do not merge yet.
    bool DrawMergedChart(int baseline);
    // keep: saves the pixels under the tick at m_nTickX; else puts them back.
    void PutUnderTick(bool keep);
    void DrawSegment(AxisLines& lines, int i0, int xa, int i1, int xb, int baseline);
    void EnsureMemHeight();

    std::vector<GSensorPoint> m_samples;  // converted by SetSamples
    std::vector<GSensorPoint> m_points;   // drawn (copied by ScaleToWindow)
    int m_nDrawCount = 0;
    int m_nCount = 0;  // announced by the last header
    int m_nCursor = 0;
    GSensorHeader m_gsHeader{};
    QFont m_font;
    static constexpr int kHeaderTextCache = 512;
    QHash<QString, QStaticText> m_headerTexts;
    QImage m_mem;
    int m_nMemHeight = 0;
    double m_dPixelsPerSample = 65535.0;
    bool m_bRefill = false;    // the whole picture must be refilled with the background
    bool m_bMergePen = false;  // lines are merged (OR) with what lies below, once curves were drawn
    int m_nCursorX = 0;
    int m_nViewSize = 2;
    kxp::ColorRef m_crBk = 0x000000;
    QImage m_back;
    // The background under the curves, composed from m_crBk and m_back for the picture's height
    // and the columns shown.
    QImage m_backdrop;
    kxp::ColorRef m_backdropColour = 0;
    qint64 m_backdropStrip = 0;
    // What the picture below the header band was last drawn from: the backdrop, the columns
    // shown and the curves' lines (and whether they reach into the header band), then the
    // cursor tick at m_nTickX (-1: none), with the pixels it covers kept in m_underTick.
    AxisLines m_chartLines;
    int m_chartShown = -1;
    qint64 m_chartBackdrop = 0;
    bool m_chartTouchesHeader = false;
    bool m_bMemHoldsChart = false;
    bool m_bHeaderDrawn = false;
    int m_nTickX = -1;
    std::vector<uint8_t> m_underTick;
    int m_nBackWidth = 0;
    int m_nBackHeight = 0;
    // Where the cursor sample was last drawn, so that the chart moves on by at most one step per
    // sample.
    int m_nLastCursor = 0;
    int m_nLastX = 0;
    double m_header[3] = {0, 0, 0};
    int m_nHeaderDraws = 0;
    QPointer<QWidget> m_pOwner;
};
