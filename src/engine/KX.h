#pragma once
// The flat engine interface: the only door through which the windows reach the engine. Every
// function is a thin forwarder to the controller (KXCtrl), the player (MediaPlayCtrl), the card
// system (QDiskSystem) or the card tools of a controller (CDiskSystem).
//
// The interface keeps two globals: the current controller (the one the player was created with)
// and the single player. Functions that work on "the current controller" ignore the controller or
// player they are given and do nothing (false, 0 or null) while there is none.
//
// A controller or player argument that the interface did not hand out, or that is already gone,
// is refused like a null one: no call on a destroyed object reaches it.
//
// Threads: every function runs on the caller's thread, the user-interface thread (the card tools
// also on the ToolBox's workers). KX_OnCardRemoved runs on the card-poll thread and only posts.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineMessages.h"
#include "engine/EventCallbacks.h"
#include "engine/player/KXFileInfo.h"
#include "platform/messages/WindowMessage.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "storage/jobs/GroupJobInfo.h"

class KXCtrl;
class MediaPlayCtrl;

// --- controller life ---
KXCtrl* KX_CreateCtrl();
// Stops the controller's source, then deletes it. The current controller takes the player with it.
void KX_DestroyCtrl(KXCtrl* ctrl);
KXCtrl* KX_SetNotifyWindow(KXCtrl* ctrl, kxp::WindowHandle window, kxp::WindowHandle second);
void KX_SetVideoWindows(KXCtrl* ctrl, kxp::WindowHandle first, kxp::WindowHandle second);
// 1 for a camera card ("dez2://..."), else 0.
int KX_SetSource(KXCtrl* ctrl, const char16_t* name);
void KX_StopSource(KXCtrl* ctrl);

// --- player life and source ---
// The player, made once with ctrl as the current controller. Null when ctrl is not a controller
// of this interface or the controller's stores could not be made (nothing is left half-made).
// outputsReady, when given, gets whether every output of the controller was made: a video output
// whose device is missing is traced and tries again with its next frame.
MediaPlayCtrl* KX_CreatePlayer(KXCtrl* ctrl, bool* outputsReady = nullptr);
// Stops the current controller's job and the card-poll thread, then deletes the player and clears
// both globals. Null stands for the interface's own player; any other pointer is not ours.
void KX_DestroyPlayer(MediaPlayCtrl* player);
int KX_SetSourceKind(MediaPlayCtrl* player, int32_t kind);
// Posts UWM_SOURCE_REMOVED (lParam 0) through the current controller.
void KX_OnCardRemoved();

// --- list and file ---
// The three loads list a PC recording by one rule: a regular file (a named pipe or a device is
// never opened, so no load can block), whose header lists the reader parses, with MJPEG pictures
// and a frame time, whose recording header is sound and that the header filter accepts. A card
// recording is listed when its card file opens and its fixed header reads; listing reads a
// bounded few sectors of each, and entries that share clusters with another are listed damaged.
// One file (the list gets its entry when accepted); a PC file is also opened for playing when
// only the filter refused it. Returns the number of entries.
int KX_LoadFile(MediaPlayCtrl* player, const char16_t* path);
// Card source kind: the open card's recordings (folder unused); PC files: every recording of the
// folder, none without one.
int KX_LoadFileList(MediaPlayCtrl* player, const char16_t* folder);
int KX_LoadPathList(MediaPlayCtrl* player, std::vector<std::u16string> paths);
int KX_GetFileCount(MediaPlayCtrl* player);
const KXFileInfo* KX_GetFirstFileInfo(MediaPlayCtrl* player, int* out);
const KXFileInfo* KX_GetNextFileInfo(MediaPlayCtrl* player, const KXFileInfo* entry);
// The GPS fixes of count list entries from index; true when any was found (out replaced).
bool KX_GetGPSData(MediaPlayCtrl* player, std::vector<_GpsValEntry>* out, uint32_t index,
                   uint32_t count);
int KX_Close(MediaPlayCtrl* player);

// --- transport ---
bool KX_Play(MediaPlayCtrl* player);  // true when refused
int KX_Pause(MediaPlayCtrl* player);
int KX_Stop(MediaPlayCtrl* player);
int KX_IsPlaying(MediaPlayCtrl* player);
bool KX_IsOpen(MediaPlayCtrl* player);
int KX_Seek(MediaPlayCtrl* player, int frame);
// Opens list entry index, stopped at its first picture: 0. Non-zero when it did not open; when
// the entry is in the list but does not open (damaged or changed since it was listed, or the
// card went away) UWM_PLAY_REFUSED is posted too, lParam the index, before this returns, so the
// window can tell the user. An index outside the list returns -1 and posts nothing.
int KX_PlayIndex(MediaPlayCtrl* player, int index);
int KX_SetPlayRange(MediaPlayCtrl* player, int first, int last);
// Levels 0 (1/5x) to 8 (5x), 4 normal; others are ignored.
void KX_SetSpeed(MediaPlayCtrl* player, int level);

// --- view and options (current controller) ---
void KX_SetChannelMode(KXCtrl* ignored, int32_t mode);
void KX_SetRotate180(KXCtrl* ignored, int on);
void KX_SetKeepRatio(KXCtrl* ignored, int on);
void KX_SetColorAdjust(intptr_t ignored, int32_t brightness, int32_t contrast, int32_t saturation);
// Level 0 (mute) to 10 (full).
void KX_SetVolume(MediaPlayCtrl* ignored, int level);
int32_t KX_VolumeOfLevel(int level);  // hundredths of a decibel
void KX_Redraw(MediaPlayCtrl* ignored);
KXCtrl* KX_SetOptions(MediaPlayCtrl* ignored, int32_t first, int32_t second);
void KX_RequestSnapshot(MediaPlayCtrl* ignored, int32_t stampOption, int32_t value2, int32_t value3,
                        const char16_t* path);

// --- card tools of a controller ("drive": its first character is the card's letter) ---
bool KX_FormatCard(KXCtrl* ctrl, const char16_t* drive, const uint8_t* image, uint32_t length,
                   CardProgressCallback callback, void* user, int* code);
bool KX_FormatCardFat32(KXCtrl* ctrl, const char16_t* drive, CardProgressCallback callback,
                        void* user);
int KX_CheckCardPassword(KXCtrl* ctrl, const char16_t* drive, const char16_t* password);
int KX_ChangeCardPassword(KXCtrl* ctrl, const char16_t* drive, const char16_t* oldPassword,
                          const char16_t* newPassword);
int KX_UploadFirmware(KXCtrl* ctrl, const char16_t* drive, const uint8_t* image, uint32_t length,
                      uint32_t checkValue, uint32_t expectedWord, int positionMiB);
int KX_WriteCardSettings(KXCtrl* ctrl, const char16_t* drive, int resolution, int frameRate,
                         int tvOutput, int microphone, int x, int y, int z);
int KX_SetCardTimeZone(KXCtrl* ctrl, const char16_t* drive, int hours);
int KX_TestCardSpeed(KXCtrl* ctrl, const char16_t* drive, CardProgressCallback callback, void* user,
                     CardSpeedResult* result = nullptr);
// "%s%d kB/sec  %s%d kB/sec": a speed test's figures after the two labels, as the ToolBox shows
// them.
std::string KX_CardSpeedText(const std::string& readLabel, const std::string& writeLabel,
                             const CardSpeedResult& result);
// The camera's boot area (cardlayout::kBootAreaBytes) that the ToolBox hands to KX_FormatCard.
std::vector<uint8_t> KX_LoadBootImage();

// --- the ToolBox's write test and time file ---
// No controller: each opens the card on a handle of its own, so that neither meets the handle of
// a tool that a ToolBox worker is running.
// The write test before a writing tool: the card in the drive opens for writing and is not
// write-protected.
bool KX_IsCardWritable(const char16_t* drive);
// The time correction: "setup.bin" holding the time (seconds since 1970) put into the root of
// the card's boot-area volume; every mount of the card is taken down first, and the file is
// refused when one stays. True when written.
bool KX_CorrectCardTime(const char16_t* drive, int64_t seconds);

// --- the card system ---
// The result of QDiskSystem::Init, or -99 without a current controller or when the card's
// password is not the one given.
int KX_OpenCard(const char16_t* drive, const char16_t* password);
void KX_CloseCard();
int KX_ReloadCardEntries();

// --- group jobs (on the current controller; the controller argument is not used) ---
// Each starts one job over the table on the controller's job thread; false without a current
// controller, with an empty table or output name, or when the job cannot start.
bool KX_StartBackup(KXCtrl* ctrl, const GroupJobInfo* jobs, uint32_t count, int32_t choice);
bool KX_StartDelete(KXCtrl* ctrl, const GroupJobInfo* jobs, uint32_t count, int32_t choice);
bool KX_StartRepair(KXCtrl* ctrl, const GroupJobInfo* jobs, uint32_t count, int32_t choice);
bool KX_StartUnlock(KXCtrl* ctrl, const GroupJobInfo* jobs, uint32_t count, int32_t choice);
bool KX_StartKml(KXCtrl* ctrl, const GroupJobInfo* jobs, uint32_t count, int32_t choice);
// One track per day from the card's GPS log, written into the folder given as name.
bool KX_StartGpsLogKml(const char16_t* name, const std::vector<GPSLOG_LIST>& logs);
// The card's volume path for the card jobs.
void KX_SetJobPath(KXCtrl* ctrl, const char16_t* volumePath);
// 0, or -1 when the password is absent, empty or longer than 63 characters (nothing changes
// then). The hint is cut to 127 characters.
int KX_SetExportPassword(KXCtrl* ctrl, const char* password, const char16_t* hint);

// Read-outs of the two globals (windows and tests).
KXCtrl* KX_GetCurrentCtrl();
MediaPlayCtrl* KX_GetPlayer();
