// The concrete player: the GPS sample each picture carries, the conversions of GPS records and
// G-sensor values, and real recordings opened and played through a controller whose notify
// window gathers the messages.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/EventCallbacks.h"
#include "engine/PlayerTestKit.h"
#include "engine/PlaylistTestKit.h"
#include "engine/VideoTestKit.h"
#include "engine/player/MediaPlayCtrl.h"
#include "storage/recording/KXAVICodec.h"

namespace {

// A packed field's value (a reference to it would be misaligned).
double D(double v) {
    return v;
}

// Sets only the frame, the fix and the latitude, as the cursor tests compare nothing but the
// picture's kind, its latitude and the cursor's index.
_GpsValEntry Point(uint32_t frame, bool fix, double lat) {
    _GpsValEntry e;
    e.nFrame = frame;
    e.bFix = fix;
    e.dLatitude = lat;
    return e;
}

// Plays each track from picture 0 and checks the kind and latitude at chosen frames. A sample is
// new on its own frame only (50 gives kind 1, 51 gives kind 0), while its latitude stays in the
// record. Behind the last sample the kind stays 1 for 60 more frames: with the last one at 100,
// picture 160 still has kind 1 and 161 has kind 2.
TEST(GpsCursor, EachPictureCarriesTheSampleOfItsMoment) {
    struct Case {
        std::vector<_GpsValEntry> track;
        // frame -> {kind, latitude} for every picture from 0 to the last key, in order
        std::vector<std::pair<uint32_t, std::pair<int, double>>> expect;
    };
    // In the third track the sample at 40 has no fix and latitude 0, yet the record keeps the 5 of
    // the sample before: a sample without a fix changes the kind and leaves the position. An empty
    // track gives kind 2 from the first picture on.
    const Case cases[] = {
        {{Point(50, true, 1), Point(100, true, 2)},
         {{49, {0, 0}},
          {50, {1, 1}},
          {51, {0, 1}},
          {99, {0, 1}},
          {100, {1, 2}},
          {160, {1, 2}},
          {161, {2, 2}},
          {300, {2, 2}}}},
        // The middle one of three samples is not skipped.
        {{Point(50, true, 1), Point(100, true, 2), Point(150, true, 3)},
         {{100, {1, 2}}, {101, {0, 2}}, {150, {1, 3}}}},
        // Two samples on one frame: both taken, the later one's values win.
        {{Point(10, true, 1), Point(10, true, 5), Point(40, false, 0)},
         {{10, {1, 5}}, {39, {0, 5}}, {40, {2, 5}}, {100, {2, 5}}, {101, {2, 5}}}},
        {{}, {{0, {2, 0}}, {500, {2, 0}}}},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        GpsTrackCursor cursor;
        cursor.Reset(cases[c].track);
        // One record serves the whole track, because the latitude between two samples is what an
        // earlier picture left in it. A fresh record for each picture would lose it.
        VideoOutputFrame rec;
        size_t k = 0;
        // The cursor moves on from picture to picture, so every frame is passed to it, including
        // those without an expectation. The expected frames must ascend: the loop waits for entry
        // k and does not go back to a frame already passed.
        for (uint32_t f = 0; k < cases[c].expect.size(); ++f) {
            cursor.ForPicture(f, &rec);
            if (cases[c].expect[k].first != f) continue;
            EXPECT_EQ(rec.gpsKind, cases[c].expect[k].second.first) << "case " << c << " f " << f;
            EXPECT_EQ(rec.latitude, cases[c].expect[k].second.second) << "case " << c << " f " << f;
            ++k;
        }
    }
}

// ForPosition finds its sample without the pictures before it. A frame ahead of the first sample
// takes the first one (10 gives index 0, kind 1), and 120 lies between 100 and 150 and gives index
// 1. The limit of 60 frames behind the last sample holds here too: 210 is 150 + 60 and still has
// kind 1, 211 has kind 2.
TEST(GpsCursor, SeekPlacesTheCursorOnTheSampleAtOrBefore) {
    GpsTrackCursor cursor;
    cursor.Reset({Point(50, true, 1), Point(100, false, 0), Point(150, true, 3)});
    struct Case {
        uint32_t frame;
        size_t cursor;
        int kind;
    };
    const Case cases[] = {{10, 0, 1},  {50, 0, 1},  {120, 1, 2},
                          {150, 2, 1}, {210, 2, 1}, {211, 2, 2}};
    for (const Case& c : cases) {
        // A new record for each case, so that no kind is left over from the case before.
        VideoOutputFrame rec;
        cursor.ForPosition(c.frame, &rec);
        EXPECT_EQ(cursor.Cursor(), c.cursor) << c.frame;
        EXPECT_EQ(rec.gpsKind, c.kind) << c.frame;
    }
    // Playing on from a seek takes the sample again and moves on.
    VideoOutputFrame rec;
    cursor.ForPosition(120, &rec);
    // The seek leaves the cursor on the sample at 100 instead of behind it, so the next picture
    // reports that sample although its frame is past. Picture 121 then finds nothing new.
    cursor.ForPicture(120, &rec);
    EXPECT_EQ(rec.gpsKind, kFrameGpsNoFix);
    cursor.ForPicture(121, &rec);
    EXPECT_EQ(rec.gpsKind, kFrameGpsNone);
}

// Builds a record from its kind and coordinates. A fraction comes with its number of digits: 25
// with fraction 5 and 1 digit is 25.5, 121 with fraction 25 and 2 digits is 121.25. Frame, speed
// (10.5) and heading are the same in all records, so differences in the results come from the kind
// and the coordinates.
GpsRecord Record(char kind, uint16_t latInt, uint16_t latFrac, uint8_t latDigits, char latHemi,
                 uint16_t lonInt, uint16_t lonFrac, uint8_t lonDigits, char lonHemi) {
    GpsRecord r{};
    r.frame = 7;
    r.kind = kind;
    r.latInt = latInt;
    r.latFrac = latFrac;
    r.latDigits = latDigits;
    r.latHemi = latHemi;
    r.lonInt = lonInt;
    r.lonFrac = lonFrac;
    r.lonDigits = lonDigits;
    r.lonHemi = lonHemi;
    r.speedInt = 10;
    r.speedFrac = 5;
    r.speedDigits = 1;
    r.heading = 270;
    return r;
}

// Kinds A and C hold degrees and minutes in one number: 2530 is 25 degrees 30 minutes, so 25.5,
// and 12115 is 121.25. Kind B holds decimal degrees. The hemispheres S and W make the value
// negative. The speed of kind A is multiplied by 1.852, from knots to km/h, while B and C keep
// theirs.
TEST(GpsConversion, RecordKindsInTheTrackAndInTheMapData) {
    const GpsRecord records[] = {
        Record('A', 2530, 0, 0, 'N', 12115, 0, 0, 'E'),
        Record('A', 2530, 0, 0, 'S', 12115, 0, 0, 'W'),
        Record('V', 0, 0, 0, 0, 0, 0, 0, 0),
        Record('B', 25, 5, 1, 'S', 121, 25, 2, 'W'),
        Record('C', 2530, 0, 0, 'N', 12115, 0, 0, 'E'),
        Record('X', 1, 0, 0, 'N', 1, 0, 0, 'E'),
    };
    struct Want {
        uint8_t fix;
        double lat, lon, speed;
    };
    // Six records give five entries, as the unknown kind X is dropped. The V record has no
    // coordinates of its own and repeats position and speed of the entry before it, with the fix
    // cleared.
    const Want track[] = {{1, 25.5, 121.25, 10.5 * 1.852},
                          {1, -25.5, -121.25, 10.5 * 1.852},
                          {0, -25.5, -121.25, 10.5 * 1.852},
                          {1, -25.5, -121.25, 10.5},
                          {1, 25.5, 121.25, 10.5}};
    const auto got = GpsTrackCursor::Convert(records, std::size(records), true);
    ASSERT_EQ(got.size(), std::size(track));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(uint32_t(got[i].nFrame), 7u);
        EXPECT_EQ(int(got[i].bFix), track[i].fix) << i;
        EXPECT_NEAR(D(got[i].dLatitude), track[i].lat, 1e-9) << i;
        EXPECT_NEAR(D(got[i].dLongitude), track[i].lon, 1e-9) << i;
        EXPECT_NEAR(D(got[i].dSpeed), track[i].speed, 1e-9) << i;
        EXPECT_EQ(D(got[i].dDirection), 270) << i;
    }
    // With the last argument false the V record is left out as well, which leaves four entries and
    // moves the B record to index 2 and the C record to index 3.
    const auto map = GpsTrackCursor::Convert(records, std::size(records), false);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_NEAR(D(map[2].dLatitude), -25.5, 1e-9);
    EXPECT_NEAR(D(map[3].dSpeed), 10.5, 1e-9);
    EXPECT_TRUE(GpsTrackCursor::Convert(nullptr, 3, true).empty());
}

// Each gain step adds 5 percent, the result is cut toward zero and then held within 1024 either
// way. 1000 at gain 10 would be 1500 and becomes 1024, -7 at gain 1 is -7.35 and becomes -7, and
// 100 at gain 2 is 110.
TEST(GSensorScaling, GainStepsAndTheLimit) {
    struct Case {
        int16_t in;
        uint8_t gain;
        int16_t out;
    };
    const Case cases[] = {{1000, 10, 1024}, {-1000, 0, -1000}, {-1000, 10, -1024},
                          {100, 2, 110},    {-7, 1, -7},       {-300, 2, -330}};
    for (const Case& c : cases)
        EXPECT_EQ(MediaPlayCtrl::ScaleGSensor(c.in, c.gain), c.out) << c.in << " " << int(c.gain);
}

// The sinks and events within reach of a test.
class ProbePlayer : public MediaPlayCtrl {
public:
    using MediaPlayCtrl::MediaPlayCtrl;
    using MediaPlayCtrl::OnAudioFrame;
    using MediaPlayCtrl::OnEvent;
    using MediaPlayCtrl::OnVideoFrame;
};

class OpenedFiles : public vtk::VideoTest {
protected:
    void SetUp() override {
        if (!pltest::Fixture()) GTEST_SKIP() << "KXFIXTURE is not set";
        vtk::VideoTest::SetUp();
        if (IsSkipped()) return;
        ClearEventCallbacks();
        player = std::make_unique<ProbePlayer>(ctrl.get());
    }
    void TearDown() override {
        player.reset();
        ClearEventCallbacks();
        vtk::VideoTest::TearDown();
    }
    std::string Rec(const std::string& name, const std::string& options) {
        const std::string p = (tmp.Path() / name).string();
        EXPECT_TRUE(pltest::MakeRec(p, options));
        return p;
    }
    // The file's own G-sensor samples as kxfixture wrote them.
    static std::vector<GSENSOR_VALENTRY> FileSamples(const std::string& path, GSensorHeader* h) {
        KXAVICodec codec;
        std::vector<GSENSOR_VALENTRY> out;
        if (codec.Open(path.c_str(), true) != 0) return out;
        uint32_t n = 0;
        GSENSOR_VALENTRY* s = codec.ReadGSensorData(&n, h);
        if (s) out.assign(s, s + n / sizeof(GSENSOR_VALENTRY));
        codec.FreeData(s);
        return out;
    }
    static std::vector<kxp::Message*> Find(std::vector<kxp::Message>& all, uint32_t id) {
        std::vector<kxp::Message*> out;
        for (kxp::Message& m : all)
            if (m.id == id) out.push_back(&m);
        return out;
    }
    std::unique_ptr<ProbePlayer> player;
};

TEST_F(OpenedFiles, OpeningLoadsTrackAndPostsOwnedGSensorCopies) {
    const std::string a = Rec("a.avi", "--seconds 4 --fps 10");
    const std::string b = Rec("b.avi", "--seconds 2 --fps 10");
    GSensorHeader fileHead{};
    const auto samples = FileSamples(a, &fileHead);
    ASSERT_FALSE(samples.empty());

    ASSERT_EQ(player->LoadFile(a.c_str()), 1);
    ASSERT_TRUE(player->IsOpen());
    auto first = notify.TakeAll();
    EXPECT_EQ(first.front().wParam, reinterpret_cast<kxp::WPARAM>(ctrl.get()));

    auto heads = Find(first, UWM_GSENSOR_HEADER);
    auto data = Find(first, UWM_GSENSOR_DATA);
    ASSERT_EQ(heads.size(), 1u);
    ASSERT_EQ(data.size(), 1u);
    const auto* head = heads[0]->Payload<GSensorHeaderPayload>();
    const auto* block = data[0]->Payload<GSensorDataPayload>();
    ASSERT_NE(head, nullptr);
    ASSERT_NE(block, nullptr);
    // The posted length counts bytes, not samples.
    EXPECT_EQ(head->length, samples.size() * sizeof(GSENSOR_VALENTRY));
    EXPECT_EQ(std::vector<uint8_t>(head->axis, head->axis + 3),
              std::vector<uint8_t>(fileHead.axis, fileHead.axis + 3));
    ASSERT_EQ(block->size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const GSENSOR_VALENTRY& s = samples[i];
        const GSENSOR_VALENTRY& g = (*block)[i];
        EXPECT_EQ(g.frame, s.frame);
        // The posted values are already scaled by the gain of their axis, while FileSamples
        // returns them raw. The formula leaves out the limit of 1024, so it fits only samples that
        // stay within it after scaling.
        EXPECT_EQ(g.x, static_cast<int16_t>(std::trunc(s.x * (1 + 0.05 * fileHead.axis[0]))));
        EXPECT_EQ(g.y, static_cast<int16_t>(std::trunc(s.y * (1 + 0.05 * fileHead.axis[1]))));
        EXPECT_EQ(g.z, static_cast<int16_t>(std::trunc(s.z * (1 + 0.05 * fileHead.axis[2]))));
    }

    // One GPS point a second, the middle second without a fix repeating the one before.
    const auto& track = player->GpsTrack();
    ASSERT_EQ(track.size(), 4u);
    // One point a second at 10 frames a second puts the points on frames 0, 10, 20 and 30.
    EXPECT_EQ(uint32_t(track[2].nFrame), 20u);
    EXPECT_EQ(int(track[2].bFix), 0);
    EXPECT_EQ(D(track[2].dLatitude), D(track[1].dLatitude));
    EXPECT_GT(D(track[3].dLatitude), D(track[1].dLatitude));
    ASSERT_NE(player->HeaderCopy(), nullptr);
    const uint8_t start[6] = {24, 5, 17, 8, 30, 0};
    EXPECT_EQ(player->RecordingStartTime(), KxDateToTime(start));

    auto lengths = Find(first, UWM_PLAY_LENGTH);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0]->lParam, 40);
    EXPECT_EQ(Find(first, UWM_PLAY_REFRESH).size(), 1u);
    // The first picture is shown with the first fix.
    auto gps = Find(first, UWM_GPS_SAMPLE);
    ASSERT_EQ(gps.size(), 1u);
    const auto* point = gps[0]->Payload<_GpsValEntry>();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(int(point->bFix), 1);
    EXPECT_EQ(D(point->dLatitude), D(track[0].dLatitude));
    EXPECT_EQ(player->LastVideoRecord().time, KxDateToTime(start));

    // The next file replaces the player's data; what was posted keeps its own.
    ASSERT_EQ(player->LoadFile(b.c_str()), 1);
    // The messages go into a second vector, so that head and block, which point into the first,
    // can still be checked below.
    auto second = notify.TakeAll();
    auto data2 = Find(second, UWM_GSENSOR_DATA);
    ASSERT_EQ(data2.size(), 1u);
    EXPECT_EQ(data2[0]->Payload<GSensorDataPayload>()->size(), FileSamples(b, nullptr).size());
    EXPECT_EQ(player->GSensorBlock().size(), FileSamples(b, nullptr).size());
    EXPECT_EQ(player->GpsTrack().size(), 2u);
    ASSERT_EQ(block->size(), samples.size());
    EXPECT_EQ((*block)[5].frame, samples[5].frame);
    EXPECT_EQ(head->length, samples.size() * sizeof(GSENSOR_VALENTRY));

    // Closing says the samples are gone with a header of length 0.
    player->Close();
    auto closed = notify.TakeAll();
    auto heads3 = Find(closed, UWM_GSENSOR_HEADER);
    ASSERT_EQ(heads3.size(), 1u);
    EXPECT_EQ(heads3[0]->Payload<GSensorHeaderPayload>()->length, 0u);
}

TEST_F(OpenedFiles, WithoutGpsOrGSensorDataAndWhenTheFilterRefuses) {
    const std::string a = Rec("nogps.avi", "--seconds 1 --fps 10 --no-gps");
    // The callback returns 0 for each file it is asked about. The result of LoadFile and the file
    // list follow that answer, while opening the file does not. TearDown clears the callback
    // again.
    RegisterEventCallback(
        EVENTCB_ACCEPT_FILE, [](int32_t, void*, intptr_t) -> intptr_t { return 0; }, 0);
    // Refused by the filter, yet opened for playing.
    EXPECT_EQ(player->LoadFile(a.c_str()), 0);
    EXPECT_TRUE(player->GetFileInfoList().empty());
    EXPECT_TRUE(player->IsOpen());
    EXPECT_TRUE(player->GpsTrack().empty());
    auto all = notify.TakeAll();
    auto gps = Find(all, UWM_GPS_SAMPLE);
    ASSERT_EQ(gps.size(), 1u);
    EXPECT_EQ(gps[0]->Payload<_GpsValEntry>()->bFix, 0);  // an empty track: no fix

    // A position already shown posts nothing and leaves the sound alone.
    int32_t f = 0;
    // Opening has already shown picture 0, so this position brings no change.
    player->OnEvent(PLAYEVT_POSITION, &f);
    EXPECT_EQ(notify.QueuedCount(), 0u);
    f = 5;
    player->OnEvent(PLAYEVT_POSITION, &f);
    auto pos = notify.TakeAll();
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(pos[0].id, UWM_PLAY_POSITION);
    EXPECT_EQ(pos[0].lParam, 5);

    // Packets: muted ones are taken, those of a file without a sound format fail.
    uint8_t bytes[16] = {};
    // This packet has a format code but no data and is accepted with 0. The next one has data but
    // format code 0 and is refused with -1.
    AudioPacket muted{};
    muted.format.dwCode = 1;
    EXPECT_EQ(player->OnAudioFrame(&muted, nullptr), 0);
    AudioPacket untagged{};
    untagged.pData = bytes;
    untagged.dwDataLength = sizeof bytes;
    EXPECT_EQ(player->OnAudioFrame(&untagged, nullptr), -1);
}

TEST_F(OpenedFiles, TakeOverToTheNextFileReloadsItsData) {
    const std::string a = Rec("a.avi", "--seconds 1 --fps 10 --audio none");
    const std::string b = Rec("b.avi", "--seconds 3 --fps 10 --audio none");
    ASSERT_EQ(player->LoadFileList(std::vector<std::string>{a, b}, false), 2);
    player->SetStepMode(true);
    ASSERT_EQ(player->PlayIndex(0), 0);
    EXPECT_EQ(player->GpsTrack().size(), 1u);
    // Empties the queue of what PlayIndex posted for the first file, so that the G-sensor block
    // found after the run can only stem from the change to the second.
    notify.TakeAll();
    kxtest::StepRunner run;
    ASSERT_EQ(player->Play(), 0);
    // In step mode the test drives the player through the runner. The play worker ends once the
    // last file of the list has run out, which is the sign to stop.
    ASSERT_TRUE(run.RunUntil(
        *player, [&] { return !player->IsWorkerAlive(PlayWorker::Play); }, 20000));

    // Only the take-over opened a file while playing.
    auto all = notify.TakeAll();
    // The list's size stands for "not found" until the first UWM_PLAY_NEXT sets the index. The
    // other two count over the whole run.
    size_t next = all.size(), gsAfter = 0, finished = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].id == UWM_PLAY_NEXT && next == all.size()) {
            next = i;
            EXPECT_EQ(all[i].lParam, 1);
        }
        if (all[i].id == UWM_GSENSOR_DATA) {
            ++gsAfter;
            EXPECT_EQ(all[i].Payload<GSensorDataPayload>()->size(), FileSamples(b, nullptr).size());
        }
        finished += all[i].id == UWM_PLAY_FINISHED;
    }
    ASSERT_LT(next, all.size()) << "no take-over";
    EXPECT_EQ(gsAfter, 1u);
    // The end of the first file posts no finish, as playing goes on into the second.
    EXPECT_EQ(finished, 1u);
    EXPECT_EQ(player->GpsTrack().size(), 3u);
    EXPECT_EQ(player->GetListIndex(), 1u);
}

TEST_F(OpenedFiles, MapDataDoesNotDisturbTheSideCodecOfAJob) {
    const std::string a = Rec("a.avi", "--seconds 4 --fps 10");
    const std::string b = Rec("b.avi", "--seconds 2 --fps 10");
    ASSERT_EQ(player->LoadFileList(std::vector<std::string>{a, b}, false), 2);
    MediaDecoderInstance* dec = nullptr;
    MediaEncoderInstance* enc = nullptr;
    KXCodecInstance* info = nullptr;
    ASSERT_NE(player->GetCodecForIndex(0, &dec, &enc, &info), nullptr);
    ASSERT_NE(dec, nullptr);
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(info, nullptr);

    // The map asks meanwhile: fixes only, both files, an index past the list passed over.
    const auto points = player->GetGPSData(0, 3);
    // The first file has four points, one of them without a fix, so it gives 3. The second gives
    // both of its 2.
    EXPECT_EQ(points.size(), 3u + 2u);
    for (const _GpsValEntry& p : points) EXPECT_EQ(int(p.bFix), 1);

    // The job's file is still open where it was.
    ASSERT_TRUE(dec->IsOpen());
    EXPECT_EQ(std::string(dec->GetFileName()), a);
    // 40 frames are the first file's 4 seconds. The second file, which the map read last, has only
    // 20.
    EXPECT_EQ(dec->GetTotalFrames(), 40);
    // Closing the info codec closes the decoder that came with it, so dec must not be used for
    // reading afterwards.
    player->CloseInfoCodec(info);
    EXPECT_FALSE(dec->IsOpen());
    EXPECT_EQ(player->GetInfoCodec(2), nullptr);
}

TEST_F(OpenedFiles, PrivateRecordsOfTheSoundReachTheWindowWithTheirPicture) {
    const std::string a = Rec("a.avi", "--seconds 1 --fps 10");
    ASSERT_EQ(player->LoadFile(a.c_str()), 1);
    const std::vector<uint8_t> jpeg = vtk::QuadrantJpeg(64, 48, tmp.Path());
    ASSERT_FALSE(jpeg.empty());
    notify.TakeAll();

    uint8_t record[3] = {'a', 'b', 'c'};
    AudioPacket pkt{};
    pkt.format.dwCode = 1;
    pkt.pPrivate = record;
    pkt.dwPrivateLength = sizeof record;
    pkt.llTimestamp = 1000000000;
    EXPECT_EQ(player->OnAudioFrame(&pkt, nullptr), 0);  // muted, still recorded
    record[0] = 'z';                                    // the sender's buffer moves on

    std::vector<uint8_t> data = jpeg;
    VideoPicture pic{};
    pic.format.dwCode = VC_MJPEG;
    pic.pData = data.data();
    pic.dwDataLength = static_cast<uint32_t>(data.size());
    struct Step {
        int64_t timeNs;
        uint32_t frame;
        size_t records;
    };
    for (const Step& st :
         {Step{500000000, 5, 0}, Step{1000000000, 10, 1}, Step{1100000000, 11, 0}}) {
        pic.llTimestamp = st.timeNs;
        pic.dwFrameNumber = st.frame;
        EXPECT_EQ(player->OnVideoFrame(&pic), 0);
        auto all = notify.TakeAll();
        auto recs = Find(all, UWM_FRAME_RECORD);
        ASSERT_EQ(recs.size(), st.records) << st.frame;
        if (!recs.empty()) {
            EXPECT_EQ(*recs[0]->Payload<FrameRecordPayload>(),
                      (std::vector<uint8_t>{'a', 'b', 'c'}));
        }
        EXPECT_EQ(player->LastVideoRecord().frameNo, static_cast<int32_t>(st.frame));
    }
    // A picture larger than the store's room is dropped, not copied.
    std::vector<uint8_t> huge(4u << 20, 0xFF);
    pic.pData = huge.data();
    pic.dwDataLength = static_cast<uint32_t>(huge.size());
    pic.dwFrameNumber = 12;
    EXPECT_EQ(player->OnVideoFrame(&pic), 0);
    EXPECT_EQ(player->LastVideoRecord().frameNo, 11);
}

}  // namespace
