#include "engine/FrameStores.h"
#include "engine/VideoTestKit.h"
#include "engine/output/SnapshotJpeg.h"
#include "engine/output/SnapshotName.h"
#include "platform/system/Clock.h"
#include "platform/text/TextConv.h"
#include "storage/codec/FFCodec.h"

using vtk::VideoTest;
namespace fs = std::filesystem;

namespace {

// Width and height of a picture file as ffprobe reads it, "" when it cannot.
std::string ProbeSize(const fs::path& p) {
    std::string s = vtk::Run(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
        "-of csv=p=0:s=x '" +
        p.string() + "' 2>/dev/null");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Luma at (x, y) of a JPEG file decoded by FFmpeg; -1 when it does not decode.
int LumaAt(const fs::path& p, int x, int y) {
    const auto bytes = vtk::ReadFile(p);
    FFCodec codec;
    if (!codec.Decoder().Init(AV_CODEC_ID_MJPEG) || codec.Decoder().Open() != 0) return -1;
    const AVFrame* f = codec.DecodeVideo(bytes.data(), bytes.size());
    return f ? f->data[0][y * f->linesize[0] + x] : -1;
}

class SnapshotTest : public VideoTest {
protected:
    std::u16string Path(const std::string& name) const {
        return kxp::Utf8ToUtf16((tmp.Path() / name).string());
    }
};

}  // namespace

// The recorded frame is written as it is, under a header with the GPS position that exiftool
// reads without a warning; the path gets ".jpg".
TEST_F(SnapshotTest, FrameWithGpsPassesExiftool) {
    if (!vtk::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const auto jpeg = vtk::QuadrantJpeg(1280, 720, tmp.Path());
    ASSERT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path("shot")), 1);
    VideoOutputFrame f = Frame(jpeg);
    f.gpsKind = kFrameGpsFix;
    f.latitude = 51.5;
    f.longitude = -2.5;
    f.speedKmh = 72;
    ASSERT_EQ(Render(f), 0);
    EXPECT_FALSE(ctrl->IsSnapshotPending());
    const fs::path file = tmp.Path() / "shot.jpg";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ctrl->LastSnapshotName(), Path("shot.jpg"));
    const std::string out =
        vtk::Run("exiftool -n -s -GPSLatitude -GPSLongitude -GPSSpeed -Warning '" + file.string() +
                 "' 2>&1");
    EXPECT_NE(out.find("GPSLatitude                     : 51.5"), std::string::npos) << out;
    EXPECT_NE(out.find("GPSLongitude                    : -2.5"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_EQ(ProbeSize(file), "1280x720");
    // No confirmation without the time-stamp option.
    EXPECT_FALSE(ctrl->ConfirmationShown());
}

TEST_F(SnapshotTest, PendingRequestIsServedByTheNextFrameOrTimesOut) {
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    EXPECT_EQ(ctrl->RequestSnapshot(0, 0, 255, u""), 0);
    // Nothing shown yet: the request waits for the first frame; a second one is refused.
    ASSERT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path("a.jpg")), 1);
    EXPECT_TRUE(ctrl->IsSnapshotPending());
    EXPECT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path("b.jpg")), 0);
    ASSERT_EQ(Render(Frame(jpeg)), 0);
    EXPECT_FALSE(ctrl->IsSnapshotPending());
    EXPECT_TRUE(fs::exists(tmp.Path() / "a.jpg"));
    EXPECT_FALSE(fs::exists(tmp.Path() / "b.jpg"));

    // With a frame on screen the request is served by the repaint it makes, under the name the
    // window asked about.
    ASSERT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path("c.jpg.bak")), 1);
    EXPECT_FALSE(ctrl->IsSnapshotPending());
    EXPECT_TRUE(fs::exists(tmp.Path() / "c.jpg.bak"));
    EXPECT_FALSE(fs::exists(tmp.Path() / "c.jpg.bak.jpg"));

    // A request that no frame serves in time is dropped: later requests are taken again and the
    // old one is not taken by a much later frame.
    kxp::FakeClock clock(1000);
    kxp::InstallClock(&clock);
    Output().ForgetLastFrame();
    ASSERT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path("late.jpg")), 1);
    clock.Advance(KXCtrl::kSnapshotTimeoutMs);
    ASSERT_EQ(Render(Frame(jpeg, 2)), 0);
    EXPECT_FALSE(ctrl->IsSnapshotPending());
    EXPECT_FALSE(fs::exists(tmp.Path() / "late.jpg"));
    Output().ForgetLastFrame();
    ASSERT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path("stale.jpg")), 1);
    clock.Advance(KXCtrl::kSnapshotTimeoutMs + 1);
    EXPECT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path("fresh.jpg")), 1);
    ASSERT_EQ(Render(Frame(jpeg, 3)), 0);
    EXPECT_TRUE(fs::exists(tmp.Path() / "fresh.jpg"));
    EXPECT_FALSE(fs::exists(tmp.Path() / "stale.jpg"));
    kxp::InstallClock(nullptr);
}

// Stamped snapshots of one recorded second count up; the confirmation stays for 61 frames.
TEST_F(SnapshotTest, StampedNamesAndConfirmation) {
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    ASSERT_EQ(Render(Frame(jpeg)), 0);
    const std::u16string prefix = Path("cam-");
    std::vector<std::u16string> names;
    for (int64_t t : {1716000000, 1716000000, 1716000000, 1716000001}) {
        VideoOutputFrame f = Frame(jpeg);
        f.time = t;
        Output().ForgetLastFrame();  // else the request's own repaint serves it
        ASSERT_EQ(ctrl->RequestSnapshot(1, 0, 255, prefix), 1);
        ASSERT_EQ(Render(f), 0);
        names.push_back(ctrl->LastSnapshotName());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{
                         prefix + u"20240518-02-40-00.jpg", prefix + u"20240518-02-40-00-1.jpg",
                         prefix + u"20240518-02-40-00-2.jpg", prefix + u"20240518-02-40-01.jpg"}));
    for (const auto& n : names) EXPECT_TRUE(fs::exists(kxp::Utf16ToUtf8(n)));
    EXPECT_TRUE(fs::exists(tmp.Path() / "cam-.jpg"));  // the screen capture

    // The snapshot frame was the first of 61 with the confirmation.
    EXPECT_TRUE(ctrl->ConfirmationShown());
    for (int i = 0; i < 59; ++i) Render(Frame(jpeg, 10 + i));
    EXPECT_TRUE(ctrl->ConfirmationShown());
    Render(Frame(jpeg, 80));
    EXPECT_FALSE(ctrl->ConfirmationShown());
    ctrl->RequestSnapshot(1, 0, 255, prefix);
    EXPECT_TRUE(ctrl->ConfirmationShown());
    ctrl->ResetCounters();
    EXPECT_FALSE(ctrl->ConfirmationShown());
}

// The output needs nothing of a controller: handed a view of its own making with an order, it
// asks the order once, hands it the pictures of that frame only when the order says so, and
// shows the confirmation the order answers with.
TEST_F(SnapshotTest, OutputServesTheOrderOfItsViewAlone) {
    if (!vtk::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    struct FakeOrder : SnapshotOrder {
        bool grant = false;
        int claims = 0;
        std::vector<SnapshotPictures> delivered;
        bool Claim() override {
            ++claims;
            return grant;
        }
        SnapshotOutcome Deliver(const VideoOutputFrame&, const SnapshotPictures& p) override {
            delivered.push_back(p);
            return SnapshotOutcome{true, true, u"fake.jpg"};
        }
    };
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    FakeOrder order;
    VideoView view;
    view.notify = notify.Handle();
    view.sender = 7;
    view.snapshot = &order;
    notify.TakeAll();
    ASSERT_EQ(Output().RenderFrame(Frame(jpeg, 5), view), 0);
    EXPECT_EQ(order.claims, 1);
    EXPECT_TRUE(order.delivered.empty());
    EXPECT_FALSE(Output().ConfirmationShown());

    order.grant = true;
    ASSERT_EQ(Output().RenderFrame(Frame(jpeg, 6), view), 0);
    ASSERT_EQ(order.delivered.size(), 1u);
    const SnapshotPictures& p = order.delivered[0];
    EXPECT_TRUE(p.captured);
    EXPECT_TRUE(p.recorded);  // a whole 640x480 picture: the recorded frame is the snapshot
    EXPECT_TRUE(p.encoded.empty());
    const fs::path capture = tmp.Path() / "capture.jpg";
    ASSERT_EQ(SaveJPEG2(p.capture.data(), p.capture.size(), capture), 0);
    EXPECT_EQ(ProbeSize(capture), "640x480");
    EXPECT_TRUE(Output().ConfirmationShown());
    EXPECT_FALSE(ctrl->IsSnapshotPending());  // the controller was not asked at all
    for (const auto& m : notify.TakeAll()) EXPECT_EQ(m.wParam, 7u);
}

// Pictures of two fields or two channels are decoded, cut, scaled and encoded again.
TEST_F(SnapshotTest, FieldAndSideBySidePictures) {
    if (!vtk::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    struct Case {
        int w, h, mode, gpsKind;
        const char* size;
        bool topRed;  // left half (red on top) or right half (blue on top)
    };
    const Case cases[] = {
        {720, 240, 0, kFrameGpsFix, "720x480", true},
        {1440, 288, 0, kFrameGpsNoFix, "1440x576", true},
        {1440, 288, 2, kFrameGpsNone, "720x576", false},
        {1440, 240, 1, kFrameGpsNoFix, "720x480", true},
        {1280, 480, 1, kFrameGpsFix, "640x480", true},
        {1280, 480, 2, kFrameGpsNoFix, "640x480", false},
        {720, 240, 2, kFrameGpsNone, "360x240", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto jpeg = vtk::QuadrantJpeg(c.w, c.h, tmp.Path());
        ASSERT_FALSE(jpeg.empty());
        ctrl->SetChannelMode(c.mode);
        const std::string name = "f" + std::to_string(n++) + ".jpg";
        Output().ForgetLastFrame();
        ASSERT_EQ(ctrl->RequestSnapshot(0, 0, 255, Path(name)), 1);
        VideoOutputFrame f = Frame(jpeg);
        f.gpsKind = c.gpsKind;
        f.latitude = 10;
        f.longitude = 20;
        Render(f);
        const fs::path file = tmp.Path() / name;
        EXPECT_EQ(ProbeSize(file), c.size) << c.w << "x" << c.h << " mode " << c.mode;
        const int y = LumaAt(file, 4, 4);
        EXPECT_EQ(y > 60 && y < 120, c.topRed)
            << c.w << "x" << c.h << " mode " << c.mode << " luma " << y;
    }
}

// ".jpg" anywhere after the first character is the extension; the rule the window's overwrite
// question and the controller's write share.
TEST(SnapshotFiles, NameRule) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"shot", u"shot.jpg"}, {u"a.jpg", u"a.jpg"},     {u"x.jpg.bak", u"x.jpg.bak"},
        {u".jpg", u".jpg.jpg"}, {u"c.JPG", u"c.JPG.jpg"}, {u"/d/a.jpgx", u"/d/a.jpgx"},
        {u"", u".jpg"},         {u"j", u"j.jpg"},
    };
    for (const auto& [chosen, written] : cases) {
        EXPECT_EQ(SnapshotFileName(chosen), written) << kxp::Utf16ToUtf8(chosen);
    }
}

TEST(SnapshotFiles, PlainJpegHeaderAndRefusals) {
    if (!vtk::HaveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    kxtest::TempDir tmp;
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    ASSERT_GT(jpeg.size(), 20u);
    const fs::path plain = tmp.Path() / "plain.jpg";
    ASSERT_EQ(SaveJPEG(jpeg.data(), jpeg.size(), plain), 0);
    const auto bytes = vtk::ReadFile(plain);
    // A 440-byte header: start of image, JFIF 1.1 with density 1x1, the four standard tables.
    ASSERT_EQ(bytes.size(), 440 + jpeg.size() - 20);
    const uint8_t head[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                              0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    EXPECT_TRUE(std::equal(head, head + 20, bytes.begin()));
    EXPECT_EQ(bytes[20], 0xFF);
    EXPECT_EQ(bytes[21], 0xC4);
    EXPECT_EQ(LumaAt(plain, 4, 4) > 60, true);

    // Frames too short for their own header, or no JPEG at all, write nothing.
    const std::vector<std::vector<uint8_t>> bad = {{},
                                                   {0xFF, 0xD8},
                                                   {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 1, 2, 3},
                                                   std::vector<uint8_t>(100, 7)};
    for (const auto& b : bad) {
        const fs::path p = tmp.Path() / "bad.jpg";
        EXPECT_EQ(SaveJPEG(b.data(), b.size(), p), -1) << b.size();
        EXPECT_FALSE(fs::exists(p));
    }
    EXPECT_EQ(SaveJPEG2(jpeg.data(), jpeg.size(), tmp.Path() / "no/such/dir.jpg"), -1);
}
