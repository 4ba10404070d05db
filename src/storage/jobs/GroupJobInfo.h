#pragma once
// The group-job record the windows fill (one per group of recordings) and the job codes and
// messages of the job object.
#include <cstddef>
#include <cstdint>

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

// Source kinds of the player.
constexpr int kSourceKindFiles = 1;
constexpr int kSourceKindCard = 2;

// The window messages the jobs post through their controller (the engine's UWM_JOB_DONE ...
// carry the same numbers: WM_USER + 7001, 7002, 7008, 7009, 7020).
constexpr uint32_t kJobMsgDone = 0x0400 + 7001;
constexpr uint32_t kJobMsgProgress = 0x0400 + 7002;
constexpr uint32_t kJobMsgError = 0x0400 + 7008;
constexpr uint32_t kJobMsgRepairDone = 0x0400 + 7009;
constexpr uint32_t kJobMsgMapRepaint = 0x0400 + 7020;
// lParam of kJobMsgError: the job failed.
constexpr intptr_t kJobErrorFailed = -9;
