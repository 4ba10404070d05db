#pragma once
// The engine through its flat interface, as the main window drives it: the controller and its
// player started on a notify window and two video windows; a camera card image opened as the
// source, named under letter F: in KXPLAY_DRIVES as a user names a card reader, the source
// "dez2://N" of its physical drive, the card kind, the card opened with the empty password and
// its list loaded; and all of it stopped again.
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/KX.h"
#include "platform/disk/DriveMap.h"
#include "platform/display/Screen.h"
#include "platform/messages/WindowMessage.h"
#include "platform/text/TextConv.h"

namespace kxtest {

// The controller and its player on a 1920 x 1080 screen, as the main window makes them (video2
// may be video1: one window for both channels); false when either could not be made or the
// controller did not take the notify window. ready: as KX_CreatePlayer reports it.
inline bool StartEngine(kxp::WindowHandle notify, kxp::WindowHandle video1,
                        kxp::WindowHandle video2, KXCtrl** ctrl, MediaPlayCtrl** player,
                        bool* ready = nullptr) {
    kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1920, 1080}; });
    *ctrl = KX_CreateCtrl();
    if (!*ctrl || KX_SetNotifyWindow(*ctrl, notify, notify) != *ctrl) return false;
    KX_SetVideoWindows(*ctrl, video1, video2);
    *player = KX_CreatePlayer(*ctrl, ready);
    return *player != nullptr;
}

// Destroys what StartEngine made, and forgets the screen and the drives the test named.
inline void StopEngine(KXCtrl*& ctrl, MediaPlayCtrl*& player) {
    if (ctrl) {
        KX_DestroyPlayer(player);
        KX_DestroyCtrl(ctrl);
    }
    ctrl = nullptr;
    player = nullptr;
    kxp::SetScreenSizeProvider({});
    unsetenv("KXPLAY_DRIVES");
    kxp::DriveMap::Instance().Reload();
}

// The number of recordings listed, or a negative code of the step that failed.
inline int OpenCardSource(KXCtrl* ctrl, MediaPlayCtrl* player, const std::string& image) {
    setenv("KXPLAY_DRIVES", ("F=" + image).c_str(), 1);
    kxp::DriveMap::Instance().Reload();
    const std::optional<kxp::DriveEntry> f = kxp::DriveMap::Instance().ByLetter('F');
    if (!f) return -1000;
    const std::u16string source = u"dez2://" + kxp::Utf8ToUtf16(std::to_string(f->physical));
    if (KX_SetSource(ctrl, source.c_str()) != 1) return -1001;
    KX_SetSourceKind(player, 2);
    const int opened = KX_OpenCard(u"F:\\", u"");
    if (opened != 0) return opened;
    KX_Close(player);
    return KX_LoadFileList(player, nullptr);
}

}  // namespace kxtest
