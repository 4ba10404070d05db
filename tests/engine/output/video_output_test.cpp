#include <future>
#include <set>
#include <thread>

#include "engine/VideoTestKit.h"

using kxp::Rect;
using vtk::VideoTest;

namespace {

// Pixels of the presented picture that are exactly the on-screen text's green.
std::set<std::pair<int, int>> GreenPixels(const kxp::MemoryDisplay::Presented& p,
                                          const Rect& area) {
    std::set<std::pair<int, int>> out;
    for (int y = area.top; y < area.bottom && y < p.height; ++y) {
        for (int x = area.left; x < area.right && x < p.width; ++x) {
            if (p.Pixel(x, y) == 0x0000FF00) out.insert({x, y});
        }
    }
    return out;
}

}  // namespace

// A 1280x720 frame in a 1000x700 window: 1000x558, moved down by 71; the quadrants land upright,
// and turned by 180 degrees with the rotate flag, while the speed label reads upright both times.
TEST_F(VideoTest, FrameReachesTheDisplayUprightAndTurned) {
    const auto jpeg = vtk::QuadrantJpeg(1280, 720, tmp.Path());
    ASSERT_FALSE(jpeg.empty());
    ctrl->SetSpeedCode(2);  // "X2"
    ASSERT_EQ(Render(Frame(jpeg)), 0);
    auto up = Last();
    EXPECT_EQ(up.dst, (Rect{100, 121, 1100, 679}));
    EXPECT_EQ(up.src, (Rect{0, 0, 1000, 558}));
    EXPECT_FALSE(up.rotate180);
    ASSERT_EQ(up.width, 1000);
    ASSERT_EQ(up.height, 558);
    EXPECT_TRUE(vtk::IsRed(up.Pixel(100, 100)));
    EXPECT_TRUE(vtk::IsBlue(up.Pixel(700, 200)));
    EXPECT_TRUE(vtk::IsYellow(up.Pixel(100, 500)));
    EXPECT_TRUE(vtk::IsWhite(up.Pixel(900, 500)));
    EXPECT_EQ(Output().ResolutionCode(), 2);
    EXPECT_EQ(Output().ScaledWidth(), 1000);
    EXPECT_EQ(Output().ScaledHeight(), 558);

    // The label "X2" at x = output width - 60, y = 16, green in a black rim.
    const Rect label{930, 10, 1000, 50};
    const auto upText = GreenPixels(up, label);
    EXPECT_GT(upText.size(), 20u);
    EXPECT_TRUE(GreenPixels(up, Rect{0, 0, 900, 558}).empty());

    ctrl->SetRotate(true);
    ASSERT_EQ(Render(Frame(jpeg, 2)), 0);
    auto turned = Last();
    EXPECT_TRUE(turned.rotate180);
    EXPECT_TRUE(vtk::IsWhite(turned.Pixel(100, 100)));
    EXPECT_TRUE(vtk::IsYellow(turned.Pixel(700, 200)));
    EXPECT_TRUE(vtk::IsBlue(turned.Pixel(100, 500)));
    EXPECT_TRUE(vtk::IsRed(turned.Pixel(900, 500)));
    EXPECT_EQ(GreenPixels(turned, label), upText);

    // Normal speed shows no label.
    ctrl->SetSpeedCode(1);
    ctrl->SetRotate(false);
    ASSERT_EQ(Render(Frame(jpeg, 3)), 0);
    EXPECT_TRUE(GreenPixels(Last(), label).empty());
}

TEST_F(VideoTest, RepaintGivesUpWhileThePlayThreadHoldsTheLock) {
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    ASSERT_EQ(Render(Frame(jpeg)), 0);
    const size_t before = display.PresentCount();

    std::promise<void> locked, release;
    std::thread player([&] {
        Output().Lock();
        locked.set_value();
        release.get_future().wait();
        Output().Unlock();
    });
    locked.get_future().wait();
    Repaint();  // must return at once, not wait for the other thread
    EXPECT_EQ(display.PresentCount(), before);
    release.set_value();
    player.join();

    Repaint();
    EXPECT_EQ(display.PresentCount(), before + 1);
    // A forgotten frame repaints nothing.
    Output().ForgetLastFrame();
    Repaint();
    EXPECT_EQ(display.PresentCount(), before + 1);
}

TEST_F(VideoTest, ColourAdjustmentChangesThePicture) {
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    ASSERT_EQ(Render(Frame(jpeg)), 0);
    const uint32_t neutral = Last().Pixel(400, 300);  // the white quadrant
    ctrl->SetColorAdjust(-50, 0, 0);                  // repaints at once, with the new values
    const uint32_t darker = Last().Pixel(400, 300);
    EXPECT_LT(vtk::R(darker) + 40, vtk::R(neutral));
    ctrl->SetColorAdjust(0, 65536, 65536);  // the controller's initial values: neutral
    EXPECT_EQ(Last().Pixel(400, 300), neutral);

    struct Case {
        int32_t b, c, s;
        ColourDetails want;
    };
    const Case cases[] = {{0, 0, 0, {0, 65536, 65536}},
                          {0, 50, -100, {0, 98304, 0}},
                          {10, 65536, 65536, {6554, 65536, 65536}}};
    for (const Case& c : cases) {
        const ColourDetails d = ColourDetailsOf(c.b, c.c, c.s);
        EXPECT_EQ(d.brightness, c.want.brightness) << c.b;
        EXPECT_EQ(d.contrast, c.want.contrast) << c.c;
        EXPECT_EQ(d.saturation, c.want.saturation) << c.s;
    }
}

// The main window's panel is a few pixels smaller than a two-channel picture at half size: the
// colour adjustment darkens the picture shown there, and going back shows the same picture again.
TEST_F(VideoTest, ColourAdjustmentOnAPictureShrunkByAFewPixels) {
    display.SetClientRect(panel1.Handle(), Rect{0, 0, 636, 236});
    ASSERT_EQ(Render(Frame(vtk::QuadrantJpeg(1280, 480, tmp.Path()))), 0);
    const auto neutral = Last();
    ASSERT_EQ(neutral.width, 636);
    ASSERT_EQ(neutral.height, 236);
    const uint32_t white = neutral.Pixel(480, 180);
    ASSERT_TRUE(vtk::IsWhite(white));
    ctrl->SetColorAdjust(-50, 0, 0);
    EXPECT_LT(vtk::R(Last().Pixel(480, 180)) + 40, vtk::R(white));
    ctrl->SetColorAdjust(0, 65536, 65536);
    const auto again = Last();
    ASSERT_EQ(again.width, neutral.width);
    for (int y = 0; y < again.height; y += 7) {
        for (int x = 0; x < again.width; x += 5) {
            ASSERT_EQ(again.Pixel(x, y), neutral.Pixel(x, y)) << x << "," << y;
        }
    }
}

// Channel mode, rotation and the fill flag are plain values read by the next frame.
TEST_F(VideoTest, ViewOptionsTakeEffectWithTheNextFrame) {
    const auto jpeg = vtk::QuadrantJpeg(1280, 480, tmp.Path());
    ASSERT_FALSE(jpeg.empty());
    display.SetClientRect(panel1.Handle(), Rect{0, 0, 640, 480});
    ASSERT_EQ(Render(Frame(jpeg)), 0);
    EXPECT_EQ(Last().src, (Rect{0, 0, 640, 480}));

    ctrl->SetChannelMode(1);  // repaints: the left half, its red and yellow quadrants
    auto left = Last();
    EXPECT_EQ(left.src, (Rect{0, 0, 319, 480}));
    EXPECT_TRUE(vtk::IsRed(left.Pixel(left.width / 2, 50)));
    ctrl->SetChannelMode(2);
    auto right = Last();
    EXPECT_EQ(right.src, (Rect{321, 0, 640, 480}));
    EXPECT_TRUE(vtk::IsBlue(right.Pixel(right.width / 2, 50)));
    ctrl->SetChannelMode(0);

    // Full screen: a 640x480 picture fills the screen, or keeps 4:3 without the fill flag.
    const auto small = vtk::QuadrantJpeg(640, 480, tmp.Path());
    display.SetClientRect(panel1.Handle(), Rect{0, 0, 1916, 1076});
    ASSERT_EQ(Render(Frame(small, 2)), 0);
    EXPECT_EQ(Last().dst, (Rect{0, 0, 1916, 1076}));
    ctrl->SetFillScreen(false);
    ASSERT_EQ(Render(Frame(small, 3)), 0);
    EXPECT_EQ(Last().dst, (Rect{240, 0, 1676, 1076}));
}

TEST_F(VideoTest, PositionAndGpsMessagesCarryOwnedRecords) {
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    notify.TakeAll();
    VideoOutputFrame f = Frame(jpeg, 42);
    f.gpsKind = kFrameGpsFix;
    f.latitude = 51.5;
    f.longitude = -0.12;
    f.speedKmh = 88;
    f.direction = 270;
    Render(f);
    f.frameNo = 43;
    f.gpsKind = kFrameGpsNoFix;
    Render(f);
    f.frameNo = 44;
    f.gpsKind = kFrameGpsNone;
    Render(f);

    auto msgs = notify.TakeAll();
    std::vector<uint32_t> ids;
    for (auto& m : msgs) {
        ids.push_back(m.id);
        EXPECT_EQ(m.wParam, reinterpret_cast<kxp::WPARAM>(ctrl.get()));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{UWM_PLAY_POSITION, UWM_GPS_SAMPLE, UWM_PLAY_POSITION,
                                          UWM_GPS_SAMPLE, UWM_PLAY_POSITION}));
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0].lParam, 42);
    const _GpsValEntry* fix = msgs[1].Payload<_GpsValEntry>();
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->nFrame, 42u);
    EXPECT_EQ(fix->bFix, 1);
    const double lat = fix->dLatitude, heading = fix->dDirection;  // packed: read by value
    EXPECT_DOUBLE_EQ(lat, 51.5);
    EXPECT_DOUBLE_EQ(heading, 270);
    const _GpsValEntry* none = msgs[3].Payload<_GpsValEntry>();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->bFix, 0);
    const double noLat = none->dLatitude;
    EXPECT_EQ(noLat, 0);
    EXPECT_EQ(msgs[4].lParam, 44);

    // The G-sensor block and the per-frame record travel as copies of their own size.
    std::vector<GSENSOR_VALENTRY> samples{{1, 10, 20, 30}, {2, -1, -2, -3}};
    const uint8_t record[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(ctrl->PostGSensorHeader(GSensorHeader{16, {1, 2, 3}}));
    EXPECT_TRUE(ctrl->PostGSensorData(samples.data(), samples.size()));
    EXPECT_TRUE(ctrl->PostFrameRecord(record, sizeof record));
    samples.assign(2, GSENSOR_VALENTRY{9, 9, 9, 9});
    msgs = notify.TakeAll();
    ASSERT_EQ(msgs.size(), 3u);
    ASSERT_NE(msgs[0].Payload<GSensorHeaderPayload>(), nullptr);
    EXPECT_EQ(msgs[0].Payload<GSensorHeaderPayload>()->length, 16u);
    const auto* block = msgs[1].Payload<GSensorDataPayload>();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->size(), 2u);
    EXPECT_EQ((*block)[1].x, -1);
    const auto* rec = msgs[2].Payload<FrameRecordPayload>();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(*rec, FrameRecordPayload(record, record + 5));

    // Once the window is gone every post is refused and its payload freed (ASan sees leaks).
    notify.Destroy();
    f.gpsKind = kFrameGpsFix;
    EXPECT_EQ(Render(f), 0);
    EXPECT_FALSE(ctrl->PostGSensorData(samples.data(), samples.size()));
    EXPECT_FALSE(ctrl->PostMessageWith<_GpsValEntry>(UWM_GPS_SAMPLE, _GpsValEntry{}));
}

// Damaged frames and frames the output cannot show leave the last picture in place.
TEST_F(VideoTest, BrokenFramesAreNotPresented) {
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    ASSERT_EQ(Render(Frame(jpeg)), 0);
    const size_t before = display.PresentCount();
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 40);
    std::vector<uint8_t> noise(5000, 0x5A);
    for (const auto* bytes : {&cut, &noise}) {
        EXPECT_EQ(Render(Frame(*bytes, 2)), 1);
    }
    VideoOutputFrame empty;
    empty.frameNo = 3;
    EXPECT_EQ(Render(empty), 1);
    EXPECT_EQ(display.PresentCount(), before);
}

TEST(ResolutionCodes, Table) {
    struct Case {
        int w, h;
        uint8_t code;
    };
    const Case cases[] = {{640, 480, 1}, {1280, 720, 2}, {1280, 480, 3},   {720, 480, 4},
                          {720, 576, 5}, {640, 390, 6},  {640, 360, 7},    {1440, 240, 8},
                          {720, 240, 9}, {720, 288, 10}, {1920, 1080, 11}, {1440, 288, 0},
                          {320, 240, 0}};
    for (const Case& c : cases) EXPECT_EQ(ResolutionCodeOf(c.w, c.h), c.code) << c.w << "x" << c.h;
}

// The picture is fitted to its ratio inside the window and never enlarged.
TEST_F(VideoTest, ScaledSizeFollowsTheWindow) {
    struct Case {
        int w, h;
        Rect client;
        int sw, sh;
    };
    const Case cases[] = {{640, 480, {0, 0, 800, 600}, 640, 480},
                          {1280, 720, {0, 0, 800, 600}, 800, 450},
                          {1280, 720, {0, 0, 1000, 700}, 1000, 558},
                          {720, 576, {0, 0, 500, 500}, 500, 400}};
    int n = 0;
    for (const Case& c : cases) {
        display.SetClientRect(panel1.Handle(), c.client);
        ASSERT_EQ(Render(Frame(vtk::QuadrantJpeg(c.w, c.h, tmp.Path()), ++n)), 0);
        EXPECT_EQ(Output().ScaledWidth(), c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(Output().ScaledHeight(), c.sh) << c.w << "x" << c.h;
    }
}

// A window smaller than the picture shows the whole picture at the window's size, and the
// picture's own size still counts, also when the window grows and shrinks again between frames.
TEST_F(VideoTest, SmallWindowShowsTheWholePictureAtItsOwnSize) {
    struct Case {
        int w, h;
        Rect client;
        int sw, sh;
        uint8_t code;
    };
    const Case cases[] = {
        {1280, 720, {0, 0, 640, 360}, 640, 360, 2}, {1280, 720, {0, 0, 1000, 700}, 1000, 558, 2},
        {1280, 720, {0, 0, 400, 300}, 400, 226, 2}, {1280, 480, {0, 0, 640, 240}, 640, 240, 3},
        {1280, 480, {0, 0, 636, 236}, 636, 236, 3}, {1280, 480, {0, 0, 300, 200}, 300, 200, 3},
        {640, 480, {0, 0, 320, 240}, 320, 240, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.client.Width() << "x"
                                        << c.client.Height());
        display.SetClientRect(panel1.Handle(), c.client);
        const auto jpeg = vtk::QuadrantJpeg(c.w, c.h, tmp.Path());
        // The frame right after the change of window or picture, and the next one.
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(Render(Frame(jpeg, ++n)), 0);
            EXPECT_EQ(Output().ScaledWidth(), c.sw);
            EXPECT_EQ(Output().ScaledHeight(), c.sh);
            EXPECT_EQ(Output().PictureWidth(), c.w);
            EXPECT_EQ(Output().PictureHeight(), c.h);
            EXPECT_EQ(Output().ResolutionCode(), c.code);
            const auto p = Last();
            ASSERT_EQ(p.width, c.sw);
            ASSERT_EQ(p.height, c.sh);
            // The quadrants, near the middle and near the corners.
            const int mx = c.sw / 2, my = c.sh / 2;
            EXPECT_TRUE(vtk::IsRed(p.Pixel(4, 4)));
            EXPECT_TRUE(vtk::IsRed(p.Pixel(mx - 6, my - 6)));
            EXPECT_TRUE(vtk::IsBlue(p.Pixel(mx + 6, my - 6)));
            EXPECT_TRUE(vtk::IsBlue(p.Pixel(c.sw - 5, 4)));
            EXPECT_TRUE(vtk::IsYellow(p.Pixel(mx - 6, my + 6)));
            EXPECT_TRUE(vtk::IsYellow(p.Pixel(4, c.sh - 5)));
            EXPECT_TRUE(vtk::IsWhite(p.Pixel(mx + 6, my + 6)));
            EXPECT_TRUE(vtk::IsWhite(p.Pixel(c.sw - 5, c.sh - 5)));
        }
    }
}

// Two-field pictures get the frame's date and time burnt in near their bottom right.
TEST_F(VideoTest, FieldPictureShowsTheDate) {
    ASSERT_EQ(Render(Frame(vtk::QuadrantJpeg(720, 240, tmp.Path()))), 0);
    uint8_t* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(Output().VideoSurface().Lock(&bits, &pitch), 32);
    auto darkIn = [&](int x0, int y0, int x1, int y1) {
        int dark = 0;
        for (int y = y0; y < y1; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(bits + y * pitch);
            for (int x = x0; x < x1; ++x) dark += vtk::R(row[x]) < 80 ? 1 : 0;
        }
        return dark;
    };
    EXPECT_GT(darkIn(420, 223, 700, 240), 20);  // the text's black rim on the white quadrant
    EXPECT_EQ(darkIn(380, 150, 700, 215), 0);
    Output().VideoSurface().Unlock();
}

// The window shows the whole decoded picture brought to the shown size by FFmpeg's area
// scaler, as the ffmpeg tool itself decodes (with the decoder's XviD inverse DCT), scales it in
// its YUV planes to a 4:2:0 picture of the shown size and turns that into BGRA: the same pixels.
// A picture shown at half its size or a few pixels smaller is decoded at half its size, as the
// tool decodes with -lowres 1 (and one shown at the size it decodes to goes straight into BGRA).
// The cases go from half size to more and back, with pictures of one size and of another.
TEST_F(VideoTest, ShowsWhatTheOutsideDecoderAndAreaScalerMake) {
    struct Case {
        int w, h;
        Rect client;
        int sw, sh;
    };
    const Case cases[] = {
        {1280, 480, {0, 0, 636, 236}, 636, 236},   {1280, 720, {0, 0, 640, 360}, 640, 360},
        {1280, 720, {0, 0, 1000, 700}, 1000, 558}, {640, 480, {0, 0, 320, 240}, 320, 240},
        {1280, 480, {0, 0, 635, 237}, 635, 237},   {1280, 480, {0, 0, 700, 260}, 700, 260}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.client.Width() << "x"
                                        << c.client.Height());
        // A busy picture: fine detail everywhere, so that every way of shrinking shows.
        const std::filesystem::path jpg = tmp / ("busy-" + std::to_string(++n) + ".jpg");
        const std::filesystem::path raw = tmp / ("busy-" + std::to_string(n) + ".bgra");
        vtk::Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + std::to_string(c.w) + "x" +
                 std::to_string(c.h) +
                 " -vf noise=alls=40:allf=u -frames:v 1 -pix_fmt yuvj422p "
                 "-c:v mjpeg -q:v 2 -f image2 '" +
                 jpg.string() + "' 2>&1");
        const bool half = 2 * c.sw <= c.w && 2 * c.sh <= c.h;
        const bool ownSize = half && (c.w + 1) / 2 == c.sw && (c.h + 1) / 2 == c.sh;
        const std::string scale = ownSize
                                      ? ""
                                      : "scale=" + std::to_string(c.sw) + ":" +
                                            std::to_string(c.sh) + ":flags=area,format=yuvj420p,";
        vtk::Run(std::string("ffmpeg -v error -y -idct xvid ") + (half ? "-lowres 1 " : "") +
                 "-i '" + jpg.string() + "' -vf " + scale +
                 "scale=flags=area,format=bgra -f rawvideo '" + raw.string() + "' 2>&1");
        const std::vector<uint8_t> jpeg = vtk::ReadFile(jpg);
        const std::vector<uint8_t> theirs = vtk::ReadFile(raw);
        ASSERT_FALSE(jpeg.empty());
        ASSERT_EQ(theirs.size(), size_t(c.sw) * c.sh * 4);

        display.SetClientRect(panel1.Handle(), c.client);
        ASSERT_EQ(Render(Frame(jpeg, n)), 0);
        const auto p = Last();
        ASSERT_EQ(p.width, c.sw);
        ASSERT_EQ(p.height, c.sh);
        int worst = 0;
        for (int y = 0; y < c.sh; ++y) {
            for (int x = 0; x < c.sw; ++x) {
                const uint8_t* t = &theirs[(size_t(y) * c.sw + x) * 4];
                const uint32_t ours = p.Pixel(x, y);
                worst = std::max({worst, std::abs(vtk::B(ours) - t[0]),
                                  std::abs(vtk::G(ours) - t[1]), std::abs(vtk::R(ours) - t[2])});
            }
        }
        EXPECT_EQ(worst, 0);
        // Beside the picture the surface stays black: a snapshot's screen capture copies it.
        uint8_t* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(Output().VideoSurface().Lock(&bits, &pitch), 32);
        const int right = std::min(c.sw + 16, Output().VideoSurface().Surface()->Width());
        int beside = 0;
        for (int y = 0; y < c.sh; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(bits + size_t(y) * pitch);
            for (int x = c.sw; x < right; ++x) beside += row[x] != 0 ? 1 : 0;
        }
        Output().VideoSurface().Unlock();
        EXPECT_EQ(beside, 0);
    }
}
