// The flat interface's own rules: its two globals, the refusal of objects it did not hand out or
// has already deleted, and the conversions it makes on the way through.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/display/Display.h"
#include "platform/messages/WindowMessage.h"
#include "storage/card/QDiskSystem.h"

namespace {

class KxRules : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        display.Install();
        display.SetClientRect(panel.Handle(), kxp::Rect{0, 0, 320, 240});
    }
    void TearDown() override {
        KX_DestroyPlayer(KX_GetPlayer());
        for (KXCtrl* c : made) KX_DestroyCtrl(c);
        kxp::DriveMap::Instance().SetEntries({});
    }
    KXCtrl* Ctrl() {
        KXCtrl* c = KX_CreateCtrl();
        made.push_back(c);
        KX_SetNotifyWindow(c, notify.Handle(), notify.Handle());
        KX_SetVideoWindows(c, panel.Handle(), panel.Handle());
        return c;
    }

    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow notify, panel;
    std::vector<KXCtrl*> made;
};

TEST_F(KxRules, VolumeLevelsBecomeHundredthsOfADecibelOnBothChannels) {
    KXCtrl* c = Ctrl();
    MediaPlayCtrl* p = KX_CreatePlayer(c);
    ASSERT_NE(p, nullptr);
    const struct {
        int level;
        int32_t centiDb;
    } cases[] = {{0, -10000}, {1, -1800}, {5, -1000}, {9, -200}, {10, 0}, {12, 0}, {-3, -10000}};
    for (const auto& t : cases) {
        KX_SetVolume(nullptr, t.level);
        EXPECT_EQ(c->Volume(0), t.centiDb) << "level " << t.level;
        EXPECT_EQ(c->Volume(1), t.centiDb) << "level " << t.level;
    }
}

TEST_F(KxRules, SpeedLevelsGiveTheirOnScreenCodes) {
    KXCtrl* c = Ctrl();
    MediaPlayCtrl* p = KX_CreatePlayer(c);
    const int32_t codes[9] = {9, 8, 7, 6, 1, 2, 3, 4, 5};
    for (int level = 0; level < 9; ++level) {
        KX_SetSpeed(p, level);
        EXPECT_EQ(c->SpeedCode(), codes[level]) << "level " << level;
        EXPECT_EQ(p->GetSpeed(), static_cast<uint32_t>(level));
    }
    KX_SetSpeed(p, 9);
    KX_SetSpeed(p, -1);
    EXPECT_EQ(c->SpeedCode(), 5);
    EXPECT_EQ(p->GetSpeed(), 8u);
}

TEST_F(KxRules, SourceNamesWithTheCardSchemeInAnyCase) {
    KXCtrl* c = Ctrl();
    const struct {
        const char16_t* name;
        int card;
    } cases[] = {{u"dez2://1", 1},       {u"DEZ2://1", 1},    {u"  Dez2://0 \t", 1},
                 {u"file:///home/a", 0}, {u"/home/a/rec", 0}, {u"", 0}};
    for (const auto& t : cases) EXPECT_EQ(KX_SetSource(c, t.name), t.card);
    EXPECT_EQ(KX_SetSource(c, nullptr), 0);
}

TEST_F(KxRules, OnePlayerWithTheFirstControllerCurrent) {
    KXCtrl* first = Ctrl();
    KXCtrl* second = Ctrl();
    bool ready = false;
    MediaPlayCtrl* p = KX_CreatePlayer(first, &ready);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(ready);
    EXPECT_EQ(KX_CreatePlayer(second), p);
    EXPECT_EQ(KX_GetCurrentCtrl(), first);
    EXPECT_EQ(KX_SetOptions(nullptr, 1, 0), first);

    EXPECT_EQ(KX_SetSourceKind(p, 1), 0);
    int out = 7;
    EXPECT_EQ(KX_GetFirstFileInfo(p, &out), nullptr);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(KX_GetFileCount(p), 0);
    EXPECT_EQ(KX_PlayIndex(p, 0), -1);
    EXPECT_TRUE(KX_Play(p));
    EXPECT_EQ(KX_Pause(p), 1);
    EXPECT_EQ(KX_Stop(p), 1);
    EXPECT_EQ(KX_Close(p), 0);  // the decoder pair is there, no file in it
    EXPECT_EQ(KX_LoadFileList(p, nullptr), 0);

    // Destroying the current controller takes the player along.
    KX_DestroyCtrl(first);
    EXPECT_EQ(KX_GetPlayer(), nullptr);
    EXPECT_EQ(KX_GetCurrentCtrl(), nullptr);
    EXPECT_EQ(KX_SetOptions(nullptr, 1, 0), nullptr);
}

TEST_F(KxRules, ObjectsNotHandedOutOrGoneAreRefused) {
    KXCtrl foreign;
    EXPECT_EQ(KX_CreatePlayer(nullptr), nullptr);
    EXPECT_EQ(KX_CreatePlayer(&foreign), nullptr);
    EXPECT_EQ(KX_GetCurrentCtrl(), nullptr);
    KX_DestroyCtrl(nullptr);
    KX_DestroyCtrl(&foreign);  // not ours: never deleted
    KX_StopSource(nullptr);
    EXPECT_EQ(KX_SetSource(&foreign, u"dez2://0"), 0);
    EXPECT_EQ(KX_CheckCardPassword(nullptr, u"F:", u""), -1);
    EXPECT_FALSE(KX_FormatCardFat32(&foreign, u"F:", nullptr, nullptr));

    // Without a current controller the view calls do nothing.
    KX_SetChannelMode(nullptr, 1);
    KX_SetRotate180(nullptr, 1);
    KX_SetKeepRatio(nullptr, 0);
    KX_SetColorAdjust(0, 10, 70000, 70000);
    KX_SetVolume(nullptr, 3);
    KX_Redraw(nullptr);
    KX_RequestSnapshot(nullptr, 0, 0, 255, u"/tmp/never.jpg");
    KX_OnCardRemoved();

    KXCtrl* c = Ctrl();
    MediaPlayCtrl* p = KX_CreatePlayer(c);
    ASSERT_NE(p, nullptr);
    MediaPlayCtrl* other = reinterpret_cast<MediaPlayCtrl*>(&foreign);
    KX_DestroyPlayer(other);  // not ours: ignored
    EXPECT_EQ(KX_GetPlayer(), p);
    EXPECT_TRUE(KX_Play(other));
    EXPECT_EQ(KX_LoadFile(other, u"/tmp/x.avi"), 0);
    std::vector<_GpsValEntry> track(3);
    EXPECT_FALSE(KX_GetGPSData(other, &track, 0, 1));
    EXPECT_EQ(track.size(), 3u);

    KX_DestroyPlayer(p);
    EXPECT_EQ(KX_GetPlayer(), nullptr);
    EXPECT_EQ(KX_IsOpen(p), false);
    EXPECT_EQ(KX_IsPlaying(p), 0);
    EXPECT_EQ(KX_Seek(p, 3), -1);
    KX_DestroyPlayer(p);
}

TEST_F(KxRules, AMissingVideoDeviceIsReportedAndTheStoresAreThere) {
    KXCtrl* c = KX_CreateCtrl();
    made.push_back(c);
    KX_SetNotifyWindow(c, notify.Handle(), notify.Handle());
    // No video windows: the outputs have no window to bind their device to.
    bool ready = true;
    MediaPlayCtrl* p = KX_CreatePlayer(c, &ready);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ready);
    EXPECT_NE(c->GetVideoStore(0), nullptr);
    EXPECT_NE(c->GetAudioStore(0), nullptr);
}

TEST_F(KxRules, CardOpenNeedsTheCurrentControllerAndTheCardsPassword) {
    kxp::DriveEntry e;
    e.letter = 'F';
    e.memory = kxp::MemoryMedium::Create(4096 * 512);
    e.isImage = true;
    kxp::DriveMap::Instance().SetEntries({e});
    EXPECT_EQ(KX_OpenCard(u"F:\\", u""), -99);
    EXPECT_FALSE(QDiskSystem::Instance().IsOpen());
    KX_CreatePlayer(Ctrl());
    // A 2 MiB disk is no camera card: the password check fails and the card stays closed.
    EXPECT_EQ(KX_OpenCard(u"F:\\", u""), -99);
    EXPECT_EQ(KX_OpenCard(nullptr, nullptr), -99);
    EXPECT_FALSE(QDiskSystem::Instance().IsOpen());
    KX_CloseCard();
}

}  // namespace
