#include <gtest/gtest.h>

#include "engine/FrameStores.h"
#include "engine/KXCtrl.h"
#include "engine/output/CAudioCtx.h"
#include "engine/output/CVideoCtx.h"
#include "platform/display/Display.h"

// Without video windows the outputs cannot bind, which is reported; the stores of both channels
// and the second channel's output are made all the same, and a later call completes the set.
TEST(KXCtrlOutputs, StoresNeverLeftNullAndSecondChannelMade) {
    kxp::MemoryDisplay display;
    display.Install();
    kxp::MessageQueueWindow w1, w2;
    KXCtrl ctrl;
    EXPECT_FALSE(ctrl.InitOutputs());
    for (int ch = 0; ch < KXCtrl::kChannels; ++ch) {
        ASSERT_NE(ctrl.GetVideoStore(ch), nullptr) << ch;
        ASSERT_NE(ctrl.GetAudioStore(ch), nullptr) << ch;
        EXPECT_NE(ctrl.GetVideoStore(ch)->GetData(), nullptr);
        EXPECT_GE(ctrl.GetVideoStore(ch)->GetAllocatedSize(), KXCtrl::kVideoStoreBytes);
        EXPECT_GE(ctrl.GetAudioStore(ch)->GetAllocatedSize(), KXCtrl::kAudioStoreBytes);
        EXPECT_NE(ctrl.GetVideoCtx(ch), nullptr);
        EXPECT_NE(ctrl.GetAudioCtx(ch), nullptr);
    }
    uint8_t* first = ctrl.GetVideoStore(0)->GetData();
    ctrl.SetVideoWindows(w1.Handle(), w2.Handle());
    EXPECT_TRUE(ctrl.InitOutputs());
    EXPECT_EQ(ctrl.GetVideoStore(0)->GetData(), first);  // kept, not made again
    EXPECT_TRUE(ctrl.GetVideoCtx(1)->HasDevice());
}

TEST(KXCtrlSource, SchemeOfTheSourceName) {
    struct Case {
        const char16_t* name;
        int card;
        const char16_t* stored;
    };
    const Case cases[] = {{u"  dez2://1 \t", 1, u"dez2://1"},        {u"DEZ2://3", 1, u"DEZ2://3"},
                          {u"file:///home/a", 0, u"file:///home/a"}, {u"dez2", 0, u"dez2"},
                          {u"dez2x://1", 0, u"dez2x://1"},           {u"", 0, u""}};
    KXCtrl ctrl;
    for (const Case& c : cases) {
        EXPECT_EQ(ctrl.SetSource(c.name), c.card);
        EXPECT_EQ(ctrl.IsCard(), c.card == 1);
        EXPECT_EQ(ctrl.SourceName(), c.stored);
    }
}

TEST(KXCtrlView, DefaultsAndSetters) {
    KXCtrl ctrl;
    EXPECT_EQ(ctrl.ChannelMode(), 0);
    EXPECT_TRUE(ctrl.FillScreen());
    EXPECT_FALSE(ctrl.Rotate());
    EXPECT_EQ(ctrl.SpeedCode(), 1);
    EXPECT_EQ(ctrl.Contrast(), 65536);
    ctrl.SetVolume(1, -1800);
    EXPECT_EQ(ctrl.Volume(1), -1800);
    EXPECT_EQ(ctrl.Volume(0), 0);
    // No notify window: posts are refused, nothing leaks.
    EXPECT_FALSE(ctrl.PostMessage(UWM_PLAY_FINISHED, 0));
    EXPECT_FALSE(ctrl.PostGSensorHeader(GSensorHeader{0, {0, 0, 0}}));
}
