#pragma once
// The ids of the string-table entries the windows load by name (resources/strings/en.txt holds
// their English texts, quoted here where a name alone would not say it). One name an id: a text
// that several windows show, such as the "Warning" caption, is loaded under the same name by all.
#include <cstdint>

namespace kxstr {
// clang-format off
constexpr uint32_t kStartTime           = 103;
constexpr uint32_t kEndTime             = 104;
constexpr uint32_t kPause               = 107;
constexpr uint32_t kPlay                = 108;
constexpr uint32_t kPath                = 126;    // "PATH"
constexpr uint32_t kOk                  = 128;
constexpr uint32_t kOutputAll           = 140;    // "All output"
constexpr uint32_t kOutputKml           = 141;
constexpr uint32_t kWarning             = 147;    // the caption of every warning box
constexpr uint32_t kRepeatOn            = 150;    // "On repeat": the button turns repeat on
constexpr uint32_t kRepeatOff           = 151;
constexpr uint32_t kFullScreenKeepRatio = 152;
constexpr uint32_t kFullScreenStretch   = 153;
constexpr uint32_t kChannel             = 154;
constexpr uint32_t kColorAdjust         = 159;
constexpr uint32_t kReset               = 160;
constexpr uint32_t kRepair              = 172;
constexpr uint32_t kRepairAll           = 173;
constexpr uint32_t kLockedMark          = 174;    // " -Locked" behind a group's name
constexpr uint32_t kDamagedMark         = 175;    // " -Damaged"
constexpr uint32_t kBrightness          = 180;
constexpr uint32_t kContrast            = 181;
constexpr uint32_t kSaturation          = 182;
constexpr uint32_t kNotFormatted        = 301;    // "Disk not formatted !!"
constexpr uint32_t kNoVideoData         = 302;    // "Disk data error or no video data!!"
constexpr uint32_t kSelectFile          = 303;
constexpr uint32_t kSelectDisk          = 304;
constexpr uint32_t kSaveFileError       = 305;
constexpr uint32_t kAskFormat           = 308;
constexpr uint32_t kSettingFailed       = 310;    // "Setting failed. ..."
constexpr uint32_t kAskUploadFirmware   = 311;
constexpr uint32_t kNotValidFile        = 313;
constexpr uint32_t kMakeSureDisk        = 314;    // "Please make sure your disk is %c:\ ."
constexpr uint32_t kIncorrectPassword   = 321;
constexpr uint32_t kAskRemoveFormat     = 325;    // "... restore the PC card format?"
constexpr uint32_t kChooseBackupDefault = 326;    // "... default directory for backing up ..."
constexpr uint32_t kNoBackupFolder      = 327;
constexpr uint32_t kCardLocked          = 328;    // "Please make sure your SD Card is UNLocked !!"
constexpr uint32_t kNetworkNotConnected = 329;    // "GPS error: Network is not connected!!"
constexpr uint32_t kCapacityTooSmall    = 332;
constexpr uint32_t kScreenTooSmall      = 333;    // "... display resolution too low."
constexpr uint32_t kSelectBackupFolder  = 335;    // the folder picker's title
constexpr uint32_t kRepairDone          = 336;
constexpr uint32_t kLongitude           = 337;    // the GPS readouts' captions
constexpr uint32_t kLatitude            = 338;
constexpr uint32_t kSpeed               = 339;
constexpr uint32_t kDelete              = 349;
constexpr uint32_t kDeleteAll           = 350;
constexpr uint32_t kAskDelete           = 351;
constexpr uint32_t kAskUnlock           = 352;
constexpr uint32_t kAskDeleteProtected  = 354;
constexpr uint32_t kFileNotFound        = 355;
constexpr uint32_t kAskOverwrite        = 356;
constexpr uint32_t kNoPrivilege         = 357;
constexpr uint32_t kOpen                = 401;
constexpr uint32_t kDisk                = 402;
constexpr uint32_t kPassword            = 403;
constexpr uint32_t kBackUp              = 421;
constexpr uint32_t kSaveFile            = 422;
constexpr uint32_t kSaveAll             = 423;
constexpr uint32_t kChannelSelection    = 424;
constexpr uint32_t kChannel1            = 425;
constexpr uint32_t kChannel2            = 426;
constexpr uint32_t kChannel12           = 427;
constexpr uint32_t kDateTime            = 440;
constexpr uint32_t kAbout               = 452;
constexpr uint32_t kId                  = 453;    // "ID", the grid's first header cell
constexpr uint32_t kMapUnreachable      = 460;
constexpr uint32_t kMapUnavailable      = 461;
constexpr uint32_t kUnlock              = 32791;
constexpr uint32_t kSmallSize           = 32794;  // "small size display"
constexpr uint32_t kLargeSize           = 32796;
constexpr uint32_t kUnlockAll           = 32797;
constexpr uint32_t kFile                = 32798;  // "FILE"
// clang-format on
}  // namespace kxstr
