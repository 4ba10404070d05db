#pragma once
// The group-job record the windows fill (one per group of recordings) and the job codes and
// messages of the job object.
#include <cstddef>
#include <cstdint>

#include "platform/messages/WindowMessage.h"

#pragma pack(push, 1)
// One group of a job: a run of consecutive entries of the player's file list and the job's
// output name (a folder for the GPS-log track job).
struct GroupJobInfo {
    uint32_t nCardEntry;   // the first file's card entry number; not read by the jobs
    uint32_t nReserved;    // 0 (the repair list builder counts here); not read by the jobs
    uint32_t nFirst;       // index of the first file in the player's file list
    uint32_t nCount;       // number of consecutive files from the first
    char16_t szName[304];  // UTF-16, zero-terminated (at most 303 characters)
};
#pragma pack(pop)
static_assert(sizeof(GroupJobInfo) == 624);
static_assert(offsetof(GroupJobInfo, nFirst) == 8 && offsetof(GroupJobInfo, szName) == 16);

// Job codes.
constexpr uint32_t AVI_EVENT_RECORD_BY_GROUP = 4;  // export (card sources)
constexpr uint32_t AVI_EVENT_DELETE_BY_GROUP = 6;
constexpr uint32_t AVI_EVENT_UNLOCK_BY_GROUP = 7;
constexpr uint32_t AVI_EVENT_REPAIR_BY_GROUP = 8;  // card sources
constexpr uint32_t AVI_EVENT_KML_BY_GROUP = 9;
constexpr uint32_t AVI_EVENT_KML_BY_GPSLOG = 10;

// Source kinds of the player: which codec set it reads through (KX_SetSourceKind).
constexpr int kSourceKindFiles = 1;  // recordings on a PC disk
constexpr int kSourceKindCard = 2;   // recordings on the camera card

// The window messages the jobs post through their controller. They belong to the engine's range
// of messages (EngineMessages.h lists the whole range and includes these).
constexpr uint32_t UWM_JOB_DONE = kxp::WM_USER + 7001;
constexpr uint32_t UWM_JOB_PROGRESS = kxp::WM_USER + 7002;
constexpr uint32_t UWM_JOB_ERROR = kxp::WM_USER + 7008;
constexpr uint32_t UWM_REPAIR_DONE = kxp::WM_USER + 7009;
constexpr uint32_t UWM_MAP_REPAINT = kxp::WM_USER + 7020;
// lParam of UWM_JOB_ERROR: the job failed.
constexpr intptr_t kJobErrorFailed = -9;
