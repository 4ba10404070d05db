// The concrete player with its real threads over the recordings of a camera card image, read
// through the card system: a few thousand random commands, each of which must come back, with
// sound going to the audio renderer.
#include <gtest/gtest.h>

#include <string>

#include "engine/EventCallbacks.h"
#include "engine/PlaylistTestKit.h"
#include "engine/RandomCommands.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/disk/DriveMap.h"
#include "storage/card/QDiskSystem.h"

using namespace pltest;

namespace {

TEST(CardPlayerThreads, RandomCommandsOverTheCardsRecordingsAllComeBack) {
    if (!Fixture()) GTEST_SKIP() << "KXFIXTURE is not set";
    TempDir dir;
    const std::string image = dir / "card.img";
    // One recording locked, one with a damaged index.
    ASSERT_EQ(Shell(std::string(Fixture()) + " card '" + image +
                    "' --size-mib 2300 --recordings 5 --seconds 2 --width 320 --height 240"
                    " --locked 2 --damaged 4:index >/dev/null"),
              0);
    ClearEventCallbacks();
    kxp::DriveEntry card{.letter = 'F',
                         .diskPath = image,
                         .volumePath = image,
                         .isImage = true,
                         .memory = nullptr,
                         .mountPoint = {}};
    kxp::DriveMap::Instance().SetEntries({card});
    ASSERT_EQ(QDiskSystem::Instance().Init('F', 1), 0);
    {
        MediaPlayCtrl player(nullptr);
        player.SetSourceKind(kSourceKindCard);
        const int entries = player.LoadFileList(nullptr);
        ASSERT_GE(entries, 4);
        ASSERT_EQ(player.PlayIndex(0), 0);
        // The card's pictures reach the play loop before the storm begins.
        ASSERT_EQ(player.Play(), 0);
        EXPECT_TRUE(kxtest::WaitUntil([&] { return player.GetVideoCount() > 0; }));
        EXPECT_TRUE(player.IsPlaying());
        // Two seconds at 30 pictures a second, and a few frames past the end.
        kxtest::RandomCommands(player, 2500, static_cast<size_t>(entries), 66);
    }
    QDiskSystem::Instance().Close();
    kxp::DriveMap::Instance().SetEntries({});
}

}  // namespace
