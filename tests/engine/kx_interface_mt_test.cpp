// The engine driven the way the windows drive it, through the flat interface only, with no window
// system: a camera card image reached through the drive map and a folder of recordings, played
// with the real threads into a memory display, the messages gathered by a queue window.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "../tools/kxfixture/BlockDigits.h"
#include "engine/FlatInterfaceKit.h"
#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/messages/WindowMessage.h"
#include "platform/text/TextConv.h"
#include "storage/card/QDiskSystem.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"
#include "support/WaitUntil.h"
#include "support/WholeFile.h"

namespace {

namespace fs = std::filesystem;

// The recordings run at 30 frames a second, so each has 90 frames, numbered 0 to 89.
constexpr int kSeconds = 3;
constexpr int kFrames = 30 * kSeconds;
constexpr int kChannelWidth = 320, kHeight = 240;  // two channels side by side: 640 x 240

// What a presented picture shows: the frame number at the top left of the channel picture and
// the channel's own number at its bottom left.
struct Shown {
    int frame = -1;
    int channel = -1;
    bool half = false;  // one channel's half of the side-by-side picture
    bool rotated = false;
};

// Reads a number of block digits at (x, y) of a picture frameW wide, cell pixels a block.
int ReadNumber(const kxp::MemoryDisplay::Presented& p, int frameW, int x, int y, int cell) {
    // Maps a point of the fixture's picture to the presented one. In a window 640 wide, x = 25
    // stays 25 for the full picture but becomes 50 when one channel of 320 fills it. A turned
    // picture is read from the opposite corner, so 50 becomes 640 - 1 - 50 = 589. Points outside
    // count as dark.
    auto lit = [&](int fx, int fy) {
        int px = fx * p.width / frameW, py = fy * p.height / kHeight;
        if (p.rotate180) px = p.width - 1 - px, py = p.height - 1 - py;
        if (px < 0 || py < 0 || px >= p.width || py >= p.height) return false;
        const uint32_t c = p.Pixel(px, py);
        return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3 > 140;
    };
    // Reads up to six digits and stops at the first place that matches none, so -1 means no number
    // at all. A digit takes six cells, five of blocks and one of gap: at 10 pixels a cell the
    // second begins 60 pixels further on. The digits 4 and 2 take the value from -1 to 4 and then
    // 42.
    int value = -1;
    for (int i = 0; i < 6; ++i) {
        int digit = -1;
        for (int d = 0; d < 10 && digit < 0; ++d) {
            // All 35 blocks, seven rows of five, must agree with the font, lit and dark alike.
            // Each is sampled at its centre, away from blurred edges; bit 0x10 is the leftmost
            // column and 0x01 the rightmost.
            bool same = true;
            for (int row = 0; row < 7 && same; ++row)
                for (int col = 0; col < 5 && same; ++col)
                    same =
                        lit(x + i * 6 * cell + col * cell + cell / 2, y + row * cell + cell / 2) ==
                        ((fixture::kBlockDigits[d][row] & (0x10 >> col)) != 0);
            if (same) digit = d;
        }
        if (digit < 0) break;
        value = (value < 0 ? 0 : value * 10) + digit;
    }
    return value;
}

std::optional<Shown> Decode(const kxp::MemoryDisplay::Presented& p) {
    // The layout is not known beforehand, so the full width is tried first and then a single
    // channel's. Read at the wrong width the digits do not fit the font, and the channel number,
    // which must be 1 or 2, serves as a second check. A picture that fits neither gives no value.
    for (bool half : {false, true}) {
        const int frameW = half ? kChannelWidth : 2 * kChannelWidth;
        Shown s;
        s.half = half;
        s.rotated = p.rotate180;
        s.frame = ReadNumber(p, frameW, 20, 20, 10);
        s.channel = ReadNumber(p, frameW, 20, kHeight - 90, 5);
        if (s.frame >= 0 && (s.channel == 1 || s.channel == 2)) return s;
    }
    return std::nullopt;
}

std::string Sh(const std::string& cmd) {
    return disktest::Run(cmd).output;
}

class KxInterface : public kxtest::FixtureSuite<KxInterface> {
protected:
    static void SetUpTestSuite() {
        if (!Need({"exiftool"})) return;
        const std::string size = " --width " + std::to_string(kChannelWidth) + " --height " +
                                 std::to_string(kHeight) + " --seconds " + std::to_string(kSeconds);
        Make("card", "card.img", "--size-mib 2300 --recordings 2 --channels 2" + size);
        fs::create_directories(File("rec"));
        for (const char* name : {"a.avi", "b.avi"}) Make("rec", std::string("rec/") + name, size);
    }

    void SetUp() override {
        if (!Ready()) return;
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        display.Install();
        display.SetKeep(200);
        display.SetClientRect(panel1.Handle(), kxp::Rect{0, 0, 2 * kChannelWidth, kHeight});
        display.SetClientRect(panel2.Handle(), kxp::Rect{700, 0, 1020, 240});
        bool ready = false;
        ASSERT_TRUE(kxtest::StartEngine(notify.Handle(), panel1.Handle(), panel2.Handle(), &ctrl,
                                        &player, &ready));
        EXPECT_TRUE(ready);
        EXPECT_EQ(KX_SetOptions(player, 1, 0), ctrl);
        KX_SetRotate180(ctrl, 0);
    }
    void TearDown() override { kxtest::StopEngine(ctrl, player); }

    // Gathers what arrived: messages and decoded pictures of the first video window.
    void Drain() {
        for (kxp::Message& m : notify.TakeAll()) msgs.push_back(std::move(m));
        for (const auto& p : display.TakePresented()) {
            if (p.window != panel1.Handle()) continue;
            shown.push_back(Decode(p));
        }
    }
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = kxtest::kEventBoundMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    std::vector<const kxp::Message*> Of(uint32_t id) const {
        std::vector<const kxp::Message*> out;
        for (const kxp::Message& m : msgs)
            if (m.id == id) out.push_back(&m);
        return out;
    }
    bool Has(uint32_t id, kxp::LPARAM value) const {
        for (const kxp::Message* m : Of(id))
            if (m->lParam == value) return true;
        return false;
    }
    int LastPosition() const {
        const auto p = Of(UWM_PLAY_POSITION);
        return p.empty() ? -1 : static_cast<int>(p.back()->lParam);
    }

    // Every decoded picture's frame number was announced by a position message, in order.
    void ExpectPicturesFollowPositions() const {
        std::vector<int> positions;
        for (const kxp::Message* m : Of(UWM_PLAY_POSITION))
            positions.push_back(static_cast<int>(m->lParam));
        // The search only moves forward. With positions 0, 1, 2, 3 the pictures 0 and 2 are found
        // and position 1 is passed over, since a position may go without a picture. A picture 1
        // after picture 2 would run to the end and fail.
        size_t at = 0, decoded = 0;
        for (const auto& s : shown) {
            if (!s) continue;
            ++decoded;
            while (at < positions.size() && positions[at] != s->frame) ++at;
            ASSERT_LT(at, positions.size()) << "frame " << s->frame << " shown unannounced";
            // Steps past the match, so one position cannot vouch for two pictures.
            ++at;
        }
        // Of 90 pictures at least 82 must be readable. An empty list fails too, as 0 is not
        // greater than 0.
        EXPECT_GT(decoded, shown.size() * 9 / 10) << "pictures without a readable number";
    }

    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow notify, panel1, panel2;
    KXCtrl* ctrl = nullptr;
    MediaPlayCtrl* player = nullptr;
    std::vector<kxp::Message> msgs;
    std::vector<std::optional<Shown>> shown;
};

using kxtest::OpenCardSource;

TEST_F(KxInterface, CardPlayedThroughWithSeekSpeedViewAndSnapshot) {
    ASSERT_EQ(OpenCardSource(ctrl, player, File("card.img")), 2);
    ASSERT_EQ(KX_GetFileCount(player), 2);
    int first = -1;
    const KXFileInfo* e = KX_GetFirstFileInfo(player, &first);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(first, 0);
    int listed = 0;
    for (; e; e = KX_GetNextFileInfo(player, e)) {
        ++listed;
        EXPECT_EQ(e->totalFrames, static_cast<uint32_t>(kFrames));
    }
    EXPECT_EQ(listed, 2);
    std::vector<_GpsValEntry> track;
    ASSERT_TRUE(KX_GetGPSData(player, &track, 0, 2));
    EXPECT_GE(track.size(), static_cast<size_t>(2 * kSeconds - 1));

    // The first recording opens and shows its first frame without playing.
    KX_SetSpeed(player, 4);
    ASSERT_EQ(KX_PlayIndex(player, 0), 0);
    EXPECT_TRUE(KX_IsOpen(player));
    EXPECT_EQ(KX_IsPlaying(player), 0);
    ASSERT_TRUE(WaitFor([&] { return Has(UWM_PLAY_LENGTH, kFrames) && !shown.empty(); }));
    ASSERT_TRUE(shown.back().has_value());
    EXPECT_EQ(shown.back()->frame, 0);
    const auto header = Of(UWM_GSENSOR_HEADER);
    const auto data = Of(UWM_GSENSOR_DATA);
    ASSERT_FALSE(header.empty());
    ASSERT_FALSE(data.empty());
    const auto* samples = data.back()->Payload<GSensorDataPayload>();
    ASSERT_NE(samples, nullptr);
    EXPECT_FALSE(samples->empty());
    EXPECT_EQ(header.back()->Payload<GSensorHeaderPayload>()->length,
              samples->size() * sizeof(GSENSOR_VALENTRY));

    ASSERT_FALSE(KX_Play(player));
    EXPECT_EQ(KX_IsPlaying(player), 1);
    ASSERT_TRUE(WaitFor([&] { return LastPosition() >= 15; }));
    EXPECT_GE(KX_Seek(player, 50), 0);
    ASSERT_TRUE(WaitFor([&] { return LastPosition() >= 52; }));

    // A snapshot of the recorded frame carries the frame's GPS position.
    const std::string shot = File("shot.jpg");
    KX_RequestSnapshot(player, 0, 0, 255, kxp::Utf8ToUtf16(shot).c_str());
    std::string saved;
    ASSERT_TRUE(WaitFor([&] {
        saved = kxp::Utf16ToUtf8(ctrl->LastSnapshotName());
        return !saved.empty() && fs::exists(saved) && fs::file_size(saved) > 0;
    }));
    const std::string gps =
        Sh("exiftool -n -s3 -GPSLatitude -GPSLongitude " + disktest::Quote(saved));
    double lat = 0, lon = 0;
    ASSERT_EQ(std::sscanf(gps.c_str(), "%lf %lf", &lat, &lon), 2) << gps;
    bool near = false;
    for (const _GpsValEntry& g : track)
        near =
            near || (std::fabs(g.dLatitude - lat) < 0.01 && std::fabs(g.dLongitude - lon) < 0.01);
    EXPECT_TRUE(near) << "snapshot at " << lat << "," << lon << " is off the track";

    // Faster, then the right channel alone, turned over.
    KX_SetSpeed(player, 5);
    EXPECT_EQ(ctrl->SpeedCode(), 2);
    KX_SetSpeed(player, 42);  // not a level
    EXPECT_EQ(ctrl->SpeedCode(), 2);
    Drain();
    KX_SetChannelMode(nullptr, 2);
    KX_SetRotate180(nullptr, 1);
    const size_t viewChanged = shown.size();
    ASSERT_TRUE(WaitFor([&] { return Has(UWM_PLAY_NEXT, 1); }));
    ASSERT_TRUE(WaitFor([&] { return !Of(UWM_PLAY_FINISHED).empty(); }));
    EXPECT_EQ(KX_IsPlaying(player), 0);
    Drain();

    // What the messages said.
    EXPECT_EQ(Of(UWM_PLAY_LENGTH).size(), 2u);
    for (const kxp::Message* m : Of(UWM_PLAY_LENGTH)) EXPECT_EQ(m->lParam, kFrames);
    for (const kxp::Message* m : Of(UWM_PLAY_POSITION)) {
        EXPECT_GE(m->lParam, 0);
        EXPECT_LT(m->lParam, kFrames);
    }
    size_t fixes = 0;
    for (const kxp::Message* m : Of(UWM_GPS_SAMPLE)) {
        const auto* g = m->Payload<_GpsValEntry>();
        ASSERT_NE(g, nullptr);
        if (g->bFix) ++fixes;
    }
    EXPECT_GT(fixes, 0u);
    EXPECT_GE(Of(UWM_GSENSOR_DATA).size(), 2u) << "the second recording's samples";
    EXPECT_EQ(Of(UWM_SOURCE_REMOVED).size(), 0u);

    // What the pictures showed.
    ExpectPicturesFollowPositions();
    size_t turned = 0;
    for (size_t i = viewChanged + 3; i < shown.size(); ++i) {
        if (!shown[i]) continue;
        EXPECT_TRUE(shown[i]->half);
        EXPECT_EQ(shown[i]->channel, 2);
        turned += shown[i]->rotated;
    }
    EXPECT_GT(turned, 10u);

    // Shut-down as the main window does it; the interface refuses the gone objects afterwards.
    EXPECT_EQ(KX_Stop(player), 0);
    EXPECT_EQ(KX_Close(player), 0);
    KX_CloseCard();
    KX_DestroyPlayer(player);
    EXPECT_EQ(KX_GetPlayer(), nullptr);
    EXPECT_EQ(KX_GetCurrentCtrl(), nullptr);
    EXPECT_TRUE(KX_Play(player));
    EXPECT_EQ(KX_PlayIndex(player, 0), -1);
    KX_StopSource(ctrl);
    KX_DestroyCtrl(ctrl);
    KX_DestroyCtrl(ctrl);
    EXPECT_EQ(KX_SetSource(ctrl, u"dez2://0"), 0);
    ctrl = nullptr;
}

TEST_F(KxInterface, CardPulledDuringPlaybackIsReportedAndStopsCleanly) {
    const std::string copy = File("pulled.img");
    ASSERT_EQ(disktest::Run("cp --sparse=always " + disktest::Quote(File("card.img")) + " " +
                            disktest::Quote(copy))
                  .status,
              0);
    ASSERT_EQ(OpenCardSource(ctrl, player, copy), 2);
    ASSERT_EQ(KX_PlayIndex(player, 0), 0);
    ASSERT_FALSE(KX_Play(player));
    ASSERT_TRUE(WaitFor([&] { return LastPosition() >= 5; }));
    fs::remove(copy);
    ASSERT_TRUE(WaitFor([&] { return !Of(UWM_SOURCE_REMOVED).empty(); }));
    const kxp::Message* removed = Of(UWM_SOURCE_REMOVED).front();
    EXPECT_EQ(removed->lParam, 0);
    EXPECT_EQ(removed->wParam, reinterpret_cast<kxp::WPARAM>(ctrl));
    // What the main window does with it: stop and close the source.
    KX_Stop(player);
    KX_Close(player);
    KX_CloseCard();
    KX_StopSource(ctrl);
    EXPECT_EQ(KX_IsPlaying(player), 0);
    EXPECT_FALSE(KX_IsOpen(player));
    Drain();
    EXPECT_EQ(Of(UWM_SOURCE_REMOVED).size(), 1u);
}

TEST_F(KxInterface, PlayerDestroyedWhilePlayingACardStopsEverythingFirst) {
    ASSERT_EQ(OpenCardSource(ctrl, player, File("card.img")), 2);
    ASSERT_EQ(KX_PlayIndex(player, 0), 0);
    ASSERT_FALSE(KX_Play(player));
    ASSERT_TRUE(WaitFor([&] { return LastPosition() >= 5; }));
    // No stop, no close: the main window going away in the middle of playback.
    KX_DestroyPlayer(player);
    EXPECT_EQ(KX_GetPlayer(), nullptr);
    EXPECT_FALSE(QDiskSystem::Instance().IsOpen()) << "the card poll still runs";
    Drain();
    const size_t after = msgs.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Drain();
    EXPECT_EQ(msgs.size(), after) << "a message came after the player was gone";
    KX_OnCardRemoved();
    Drain();
    EXPECT_EQ(msgs.size(), after);
    KX_DestroyCtrl(ctrl);
    ctrl = nullptr;
}

TEST_F(KxInterface, PlayAfterASeekWhilePausedTakesUpAtThePictureSought) {
    ASSERT_EQ(OpenCardSource(ctrl, player, File("card.img")), 2);
    KX_SetSpeed(player, 4);
    ASSERT_EQ(KX_PlayIndex(player, 0), 0);
    ASSERT_FALSE(KX_Play(player));
    ASSERT_TRUE(WaitFor([&] { return LastPosition() >= 10; }));
    // Early in a second and late in one; seeks twice while paused, the later one counts.
    for (const int target : {40, 70}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(KX_Pause(player), 0);
        EXPECT_EQ(KX_Seek(player, target + 5), target + 5);
        EXPECT_EQ(KX_Seek(player, target), target);
        auto lastDecoded = [&] {
            for (auto it = shown.rbegin(); it != shown.rend(); ++it)
                if (*it) return (*it)->frame;
            return -1;
        };
        ASSERT_TRUE(WaitFor([&] { return LastPosition() == target && lastDecoded() == target; }));
        msgs.clear();
        shown.clear();
        ASSERT_FALSE(KX_Play(player));
        ASSERT_TRUE(WaitFor([&] { return LastPosition() >= target + 15; }));
        int first = -1;
        for (const auto& p : shown)
            if (p && first < 0) first = p->frame;
        EXPECT_EQ(first, target);
        for (const auto& p : shown)
            if (p) {
                EXPECT_GE(p->frame, target);
            }
        for (const kxp::Message* m : Of(UWM_PLAY_POSITION)) EXPECT_GE(m->lParam, target);
        ExpectPicturesFollowPositions();
    }
    EXPECT_EQ(KX_Stop(player), 0);
    EXPECT_EQ(KX_Close(player), 0);
    KX_CloseCard();
}

TEST_F(KxInterface, FolderOfRecordingsPlaysToItsEnd) {
    KX_SetSource(ctrl, kxp::Utf8ToUtf16(File("rec")).c_str());
    ASSERT_EQ(KX_SetSourceKind(player, 1), 0);
    ASSERT_EQ(KX_LoadPathList(player, {kxp::Utf8ToUtf16(File("rec"))}), 2);
    EXPECT_EQ(KX_LoadFileList(player, nullptr), 0);
    ASSERT_EQ(KX_LoadFileList(player, kxp::Utf8ToUtf16(File("rec")).c_str()), 2);
    KX_SetSpeed(player, 6);
    EXPECT_EQ(ctrl->SpeedCode(), 3);
    ASSERT_EQ(KX_PlayIndex(player, 0), 0);
    ASSERT_FALSE(KX_Play(player));
    ASSERT_TRUE(WaitFor([&] { return !Of(UWM_PLAY_FINISHED).empty(); }));
    EXPECT_TRUE(Has(UWM_PLAY_NEXT, 1));
    EXPECT_EQ(Of(UWM_PLAY_LENGTH).size(), 2u);
    size_t gps = 0;
    for (const kxp::Message* m : Of(UWM_GPS_SAMPLE)) gps += m->Payload<_GpsValEntry>() != nullptr;
    EXPECT_GT(gps, 0u);
    EXPECT_GE(Of(UWM_GSENSOR_DATA).size(), 2u);
    EXPECT_GT(display.PresentCount(), 10u);
    EXPECT_EQ(KX_Close(player), 0);
}

}  // namespace
