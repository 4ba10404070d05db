#include "engine/KX.h"

#include <atomic>
#include <mutex>
#include <new>
#include <set>

#include "engine/KXCtrl.h"
#include "engine/player/MediaPlayCtrl.h"
#include "engine/player/PlayCtrl.h"
#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"
#include "platform/text/TextConv.h"
#include "storage/card/QDiskSystem.h"

namespace {

constexpr int kNoCard = -99;

// The two globals. The card-poll thread reads the current controller, so both are atomics; they
// change only on the user-interface thread.
std::atomic<KXCtrl*> g_current{nullptr};
std::atomic<MediaPlayCtrl*> g_player{nullptr};

// The controllers this interface made and has not yet deleted: a pointer that is not among them
// is never followed.
std::mutex g_ctrlMutex;
// Holds addresses only, not ownership: KX_CreateCtrl adds one, and KX_DestroyCtrl takes it out and
// deletes the object. Access it under g_ctrlMutex.
std::set<const KXCtrl*> g_controllers;

// Only the pointer's value is looked up, so a stale address can be tested without reading the
// object. The lock ends with the lookup: a controller must not be destroyed on one thread while a
// call on another still uses it.
bool IsController(const KXCtrl* ctrl) {
    if (!ctrl) return false;
    std::lock_guard<std::mutex> lock(g_ctrlMutex);
    return g_controllers.count(ctrl) != 0;
}

KXCtrl* Live(KXCtrl* ctrl) {
    return IsController(ctrl) ? ctrl : nullptr;
}

// The player argument when it is the interface's own player.
MediaPlayCtrl* Own(MediaPlayCtrl* player) {
    // Null stays null here and does not stand for the current player; only KX_DestroyPlayer reads
    // it that way.
    return player && player == g_player.load() ? player : nullptr;
}

KXCtrl* Current() {
    return g_current.load();
}

// A null text becomes an empty one, so the engine methods behind it get a string object in either
// case.
std::u16string Text(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

std::string Utf8(const char16_t* s) {
    return s ? kxp::Utf16ToUtf8(std::u16string(s)) : std::string();
}

// The controller stops its job thread and closes its raw card handle; the pause in front lets a
// job that is just starting get going first.
void StopControllerSource(KXCtrl& ctrl) {
    ctrl.StopSource();
}

void CardRemovedFromPoll(int) {
    KX_OnCardRemoved();
}

}  // namespace

// --- controller life ---

KXCtrl* KX_CreateCtrl() {
    KXCtrl* ctrl = new (std::nothrow) KXCtrl();
    if (!ctrl) return nullptr;
    std::lock_guard<std::mutex> lock(g_ctrlMutex);
    g_controllers.insert(ctrl);
    return ctrl;
}

void KX_DestroyCtrl(KXCtrl* ctrl) {
    if (!Live(ctrl)) return;
    // The player posts and renders through its controller: it goes first.
    if (ctrl == Current()) {
        // This stops the controller's source as well and clears g_current, so the card-poll thread
        // can no longer find the controller when it is deleted below. The other branch has no
        // player to end and only stops the source.
        KX_DestroyPlayer(g_player.load());
    } else {
        StopControllerSource(*ctrl);
    }
    {
        // The address leaves the set before the object is deleted, so from here on Live refuses
        // it. The lock is dropped before the delete, which keeps the destructor out of it.
        std::lock_guard<std::mutex> lock(g_ctrlMutex);
        g_controllers.erase(ctrl);
    }
    delete ctrl;
}

KXCtrl* KX_SetNotifyWindow(KXCtrl* ctrl, kxp::WindowHandle window, kxp::WindowHandle second) {
    // The controller comes back even when it was refused, so the result does not tell whether the
    // windows were set.
    if (Live(ctrl)) ctrl->SetNotifyWindow(window, second);
    return ctrl;
}

void KX_SetVideoWindows(KXCtrl* ctrl, kxp::WindowHandle first, kxp::WindowHandle second) {
    if (Live(ctrl)) ctrl->SetVideoWindows(first, second);
}

int KX_SetSource(KXCtrl* ctrl, const char16_t* name) {
    // 0 therefore has two meanings: a refused controller, or a name that is not a camera card.
    if (!Live(ctrl)) return 0;
    return ctrl->SetSource(Text(name));
}

void KX_StopSource(KXCtrl* ctrl) {
    if (Live(ctrl)) StopControllerSource(*ctrl);
}

// --- player life and source ---

MediaPlayCtrl* KX_CreatePlayer(KXCtrl* ctrl, bool* outputsReady) {
    // There is one player at a time: a second call returns the existing one and does not look at
    // ctrl, so the current controller stays the one it was made with.
    if (MediaPlayCtrl* existing = g_player.load()) {
        if (outputsReady) *outputsReady = true;
        return existing;
    }
    if (outputsReady) *outputsReady = false;
    if (!Live(ctrl)) return nullptr;
    const bool complete = ctrl->InitOutputs();
    // A player without the first channel's stores would copy frames into nothing.
    if (!ctrl->GetVideoStore(0) || !ctrl->GetAudioStore(0)) {
        kxp::DebugPrint("KX_CreatePlayer - the controller's stores could not be made \n");
        return nullptr;
    }
    if (!complete) kxp::DebugPrint("KX_CreatePlayer - not every output could be made \n");
    MediaPlayCtrl* player = new (std::nothrow) MediaPlayCtrl(ctrl);
    if (!player) return nullptr;
    // The globals change only once the player exists, so the failed returns above leave them as
    // they were. They are set before the removal callback, which needs the current controller to
    // post through.
    g_current.store(ctrl);
    g_player.store(player);
    QDiskSystem::Instance().SetRemovedCallback(&CardRemovedFromPoll);
    if (outputsReady) *outputsReady = complete;
    return player;
}

void KX_DestroyPlayer(MediaPlayCtrl* player) {
    MediaPlayCtrl* own = g_player.load();
    if (player && player != own) return;
    // Without a player there is nothing to stop or delete, and only the current controller is
    // reset.
    if (!own) {
        g_current.store(nullptr);
        return;
    }
    // A job reads the player's file list and codecs, and the card-poll thread posts through the
    // current controller: both end before the player and the controller go. The player's loops
    // end while its card files can still be read, and the card closes after them.
    if (KXCtrl* ctrl = Current()) StopControllerSource(*ctrl);
    QDiskSystem& card = QDiskSystem::Instance();
    card.SetRemovedCallback(nullptr);
    delete own;
    card.Close();
    g_player.store(nullptr);
    g_current.store(nullptr);
}

int KX_SetSourceKind(MediaPlayCtrl* player, int32_t kind) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->SetSourceKind(kind) : -1;
}

void KX_OnCardRemoved() {
    // The pointer is read once into a local, so the test and the post use the same controller even
    // if the global changes between them.
    if (KXCtrl* ctrl = Current()) ctrl->PostMessage(UWM_SOURCE_REMOVED, 0);
}

// --- list and file ---

int KX_LoadFile(MediaPlayCtrl* player, const char16_t* path) {
    MediaPlayCtrl* p = Own(player);
    if (!p || !path) return 0;
    const std::string utf8 = Utf8(path);
    return p->LoadFile(utf8.c_str());
}

int KX_LoadFileList(MediaPlayCtrl* player, const char16_t* folder) {
    MediaPlayCtrl* p = Own(player);
    if (!p) return 0;
    // A missing folder is passed on as null and not as an empty string, so the player can tell the
    // two apart. The cast selects the overload for a C string, since LoadFileList also takes a
    // list of paths.
    if (!folder) return p->LoadFileList(static_cast<const char*>(nullptr));
    const std::string utf8 = Utf8(folder);
    return p->LoadFileList(utf8.c_str());
}

int KX_LoadPathList(MediaPlayCtrl* player, std::vector<std::u16string> paths) {
    MediaPlayCtrl* p = Own(player);
    if (!p || p->GetSourceKind() != kSourceKindFiles) return 0;
    std::vector<std::string> utf8;
    utf8.reserve(paths.size());
    for (const std::u16string& s : paths) utf8.push_back(kxp::Utf16ToUtf8(s));
    return p->LoadFileList(utf8, true);
}

int KX_GetFileCount(MediaPlayCtrl* player) {
    MediaPlayCtrl* p = Own(player);
    return p ? static_cast<int>(p->GetFileInfoList().size()) : 0;
}

const KXFileInfo* KX_GetFirstFileInfo(MediaPlayCtrl* player, int* out) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->GetFirstFileInfo(out) : nullptr;
}

const KXFileInfo* KX_GetNextFileInfo(MediaPlayCtrl* player, const KXFileInfo* entry) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->GetNextFileInfo(entry) : nullptr;
}

bool KX_GetGPSData(MediaPlayCtrl* player, std::vector<_GpsValEntry>* out, uint32_t index,
                   uint32_t count) {
    MediaPlayCtrl* p = Own(player);
    if (!p || !out) return false;
    // The result is fetched completely before out is replaced. A refused call leaves out as it
    // was, while a search that finds nothing empties it and returns false.
    std::vector<_GpsValEntry> found = p->GetGPSData(index, count);
    *out = std::move(found);
    return !out->empty();
}

int KX_Close(MediaPlayCtrl* player) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->Close() : -1;
}

// --- transport ---

bool KX_Play(MediaPlayCtrl* player) {
    MediaPlayCtrl* p = Own(player);
    // True means not started, both for a nonzero result of Play and for a refused player. KX_Pause
    // and KX_Stop likewise answer 1 when the player is refused.
    return p ? p->Play() != 0 : true;
}

int KX_Pause(MediaPlayCtrl* player) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->Pause() : 1;
}

int KX_Stop(MediaPlayCtrl* player) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->Stop() : 1;
}

int KX_IsPlaying(MediaPlayCtrl* player) {
    MediaPlayCtrl* p = Own(player);
    return p && p->IsPlaying() ? 1 : 0;
}

bool KX_IsOpen(MediaPlayCtrl* player) {
    MediaPlayCtrl* p = Own(player);
    return p && p->IsOpen();
}

int KX_Seek(MediaPlayCtrl* player, int frame) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->Seek(frame) : -1;
}

int KX_PlayIndex(MediaPlayCtrl* player, int index) {
    MediaPlayCtrl* p = Own(player);
    // The negative test comes before the casts to unsigned. With three entries, 0 to 2 go on to
    // the player, while 3 and -1 return -1 here.
    if (!p || index < 0 || static_cast<size_t>(index) >= p->GetFileCount()) return -1;
    return p->PlayIndex(static_cast<uint32_t>(index));
}

int KX_SetPlayRange(MediaPlayCtrl* player, int first, int last) {
    MediaPlayCtrl* p = Own(player);
    return p ? p->SetPlayRange(first, last) : 0;
}

void KX_SetSpeed(MediaPlayCtrl* player, int level) {
    // The level indexes SpeedScreenCode below, so this test also keeps the read inside the table's
    // levels 0 to 8.
    if (level < 0 || level > 8) return;
    // The screen code goes to the current controller whatever player was passed; the speed itself
    // is set only on the interface's own player.
    if (KXCtrl* ctrl = Current()) ctrl->SetSpeedCode(SpeedScreenCode[level]);
    if (MediaPlayCtrl* p = Own(player)) p->SetSpeed(static_cast<uint32_t>(level));
}

// --- view and options ---

void KX_SetChannelMode(KXCtrl*, int32_t mode) {
    if (KXCtrl* ctrl = Current()) ctrl->SetChannelMode(mode);
}

void KX_SetRotate180(KXCtrl*, int on) {
    if (KXCtrl* ctrl = Current()) ctrl->SetRotate(on != 0);
}

void KX_SetKeepRatio(KXCtrl*, int on) {
    if (KXCtrl* ctrl = Current()) ctrl->SetFillScreen(on != 0);
}

void KX_SetColorAdjust(intptr_t, int32_t brightness, int32_t contrast, int32_t saturation) {
    if (KXCtrl* ctrl = Current()) ctrl->SetColorAdjust(brightness, contrast, saturation);
}

// Each level below 10 takes off 200, that is 2 dB: level 7 gives (7 - 10) * 200 = -600, or -6 dB,
// and level 1 gives -1800. Level 0 and below leave this line and drop to -10000, and levels above
// 10 count as 10.
int32_t KX_VolumeOfLevel(int level) {
    if (level <= 0) return -10000;
    if (level >= 10) return 0;
    return (level - 10) * 200;
}

void KX_SetVolume(MediaPlayCtrl*, int level) {
    KXCtrl* ctrl = Current();
    if (!ctrl) return;
    const int32_t centiDb = KX_VolumeOfLevel(level);
    // All channels get the same volume, so a change of channel mode needs no new call.
    for (int ch = 0; ch < KXCtrl::kChannels; ++ch) ctrl->SetVolume(ch, centiDb);
}

void KX_Redraw(MediaPlayCtrl*) {
    if (KXCtrl* ctrl = Current()) ctrl->RedrawVideos();
}

KXCtrl* KX_SetOptions(MediaPlayCtrl*, int32_t first, int32_t second) {
    // The result is the controller the options were set on, or null when there was none to take
    // them.
    KXCtrl* ctrl = Current();
    if (ctrl) ctrl->SetOptions(first, second);
    return ctrl;
}

void KX_RequestSnapshot(MediaPlayCtrl*, int32_t stampOption, int32_t value2, int32_t value3,
                        const char16_t* path) {
    if (KXCtrl* ctrl = Current()) ctrl->RequestSnapshot(stampOption, value2, value3, Text(path));
}

// --- card tools ---

bool KX_FormatCard(KXCtrl* ctrl, const char16_t* drive, const uint8_t* image, uint32_t length,
                   CardProgressCallback callback, void* user, int* code) {
    // The card tools work on the controller that is passed, not on the current one, so they need
    // no player. On this refusal code is not written, so the caller must set it beforehand if it
    // reads it.
    if (!Live(ctrl)) return false;
    return ctrl->DiskSystem().FormatCameraCard(Text(drive), image, length, callback, user, code);
}

bool KX_FormatCardFat32(KXCtrl* ctrl, const char16_t* drive, CardProgressCallback callback,
                        void* user) {
    if (!Live(ctrl)) return false;
    return ctrl->DiskSystem().FormatPcCard(Text(drive), callback, user);
}

int KX_CheckCardPassword(KXCtrl* ctrl, const char16_t* drive, const char16_t* password) {
    // The value -1 is given before the card is touched, here and in the card tools below.
    if (!Live(ctrl)) return -1;
    return ctrl->DiskSystem().CheckPassword(Text(drive), Text(password));
}

int KX_ChangeCardPassword(KXCtrl* ctrl, const char16_t* drive, const char16_t* oldPassword,
                          const char16_t* newPassword) {
    if (!Live(ctrl)) return -1;
    return ctrl->DiskSystem().ChangePassword(Text(drive), Text(oldPassword), Text(newPassword));
}

int KX_UploadFirmware(KXCtrl* ctrl, const char16_t* drive, const uint8_t* image, uint32_t length,
                      uint32_t checkValue, uint32_t expectedWord, int positionMiB) {
    if (!Live(ctrl)) return -1;
    return ctrl->DiskSystem().UploadFirmware(Text(drive), image, length, checkValue, expectedWord,
                                             positionMiB);
}

int KX_WriteCardSettings(KXCtrl* ctrl, const char16_t* drive, int resolution, int frameRate,
                         int tvOutput, int microphone, int x, int y, int z) {
    if (!Live(ctrl)) return -1;
    return ctrl->DiskSystem().WriteSettings(Text(drive), resolution, frameRate, tvOutput,
                                            microphone, x, y, z);
}

int KX_SetCardTimeZone(KXCtrl* ctrl, const char16_t* drive, int hours) {
    if (!Live(ctrl)) return -1;
    return ctrl->DiskSystem().SetTimeZone(Text(drive), hours);
}

int KX_TestCardSpeed(KXCtrl* ctrl, const char16_t* drive, CardProgressCallback callback, void* user,
                     CardSpeedResult* result) {
    if (!Live(ctrl)) return -1;
    return ctrl->DiskSystem().TestSpeed(Text(drive), callback, user, result);
}

std::string KX_CardSpeedText(const std::string& readLabel, const std::string& writeLabel,
                             const CardSpeedResult& result) {
    return CDiskSystem::FormatSpeedText(readLabel, writeLabel, result);
}

std::vector<uint8_t> KX_LoadBootImage() {
    std::vector<uint8_t> image(cardlayout::kBootAreaBytes);
    cardlayout::BuildBootTemplate(image.data());
    return image;
}

bool KX_IsCardWritable(const char16_t* drive) {
    return CDiskSystem::IsWritable(Text(drive));
}

bool KX_CorrectCardTime(const char16_t* drive, int64_t seconds) {
    return CDiskSystem::WriteSetupBin(Text(drive), seconds, nullptr);
}

// --- the card system ---

int KX_OpenCard(const char16_t* drive, const char16_t* password) {
    KXCtrl* ctrl = Current();
    if (!ctrl) return kNoCard;
    const std::u16string letter = Text(drive);
    // The password is checked through the controller's card tools before the shared card system is
    // opened, so a failed check leaves that system as it was. Any nonzero answer of the check ends
    // in kNoCard.
    if (ctrl->DiskSystem().CheckPassword(letter, Text(password)) != 0) return kNoCard;
    QDiskSystem& card = QDiskSystem::Instance();
    // Set before Init, so that a removal is reported from the moment the card is open.
    card.SetRemovedCallback(&CardRemovedFromPoll);
    // Only the first character counts: "E:" passes E, and an empty name passes the null character.
    return card.Init(letter.empty() ? u'\0' : letter[0], 1);
}

void KX_CloseCard() {
    // This needs no controller and leaves the player alone; KX_DestroyPlayer closes the card
    // itself, after deleting the player.
    QDiskSystem::Instance().Close();
}

int KX_ReloadCardEntries() {
    return QDiskSystem::Instance().LoadFileEntry();
}

KXCtrl* KX_GetCurrentCtrl() {
    // A snapshot without ownership: the pointer is good only until KX_DestroyCtrl is called for
    // that controller, so fetch it anew instead of storing it.
    return g_current.load();
}

MediaPlayCtrl* KX_GetPlayer() {
    return g_player.load();
}
