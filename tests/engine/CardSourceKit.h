#pragma once
// Opens a camera card image as the main window opens a card: named under letter F: in
// KXPLAY_DRIVES as a user names a card reader, the source "dez2://N" of its physical drive, the
// card kind, the card opened with the empty password and its list loaded.
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/KX.h"
#include "platform/DriveMap.h"
#include "platform/TextConv.h"

namespace kxtest {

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
