#pragma once
// The one table of skin pictures: bitmap id -> built-in picture, the replacement file that may
// override it in the "UI" folder beside the program, and the picture's size. The skin maker
// (tools/skinmaker) draws every entry at exactly this size and the loader finds it by the same
// name, so a picture can neither go missing nor change size unnoticed.
//
// Button pictures are horizontal strips of equal frames: normal, hover, pressed or checked,
// disabled. "frames" is 1 for single pictures. Pictures drawn with a transparency key carry the
// key colour (magenta) in their corner pixel (0, 0).
#include <cstddef>
#include <string_view>

enum class SkinKind {
    Background,  // dialog background, composed from quarters and stretched edges
    Button,      // 4-frame button strip
    Channel,     // slider channel (opaque or keyed)
    Thumb,       // slider thumb
    Picture,     // a static picture (logo, GPS signal, compass)
    ImageList,   // row of 16 x 16 images, black = transparent
    Icon,        // window or speaker icon (square, PNG with alpha)
};

struct SkinEntry {
    int id;
    std::string_view name;    // built-in picture ":/skin/<id>_<name>.png"
    std::string_view uiFile;  // replacement "UI/<uiFile>" beside the program, or empty
    SkinKind kind;
    int width;  // whole picture (strip) size in pixels
    int height;
    int frames;
};

inline constexpr int kIconIdBase = 100000;  // icons share numbers with bitmaps; keep them apart
inline constexpr int IconSkinId(int iconId) {
    return kIconIdBase + iconId;
}

// clang-format off
inline constexpr SkinEntry kSkinTable[] = {
    {148,  "background",   "",             SkinKind::Background, 800, 600, 1},
    // transport row (group 2) and file commands (group 3): 42 x 28 frames on a 45-pixel step
    {149,  "stop",         "Stop.bmp",     SkinKind::Button,    168,  28, 4},
    {152,  "pause",        "Pause.bmp",    SkinKind::Button,    168,  28, 4},
    {153,  "play",         "Play.bmp",     SkinKind::Button,    168,  28, 4},
    {159,  "fast",         "Next.bmp",     SkinKind::Button,    168,  28, 4},
    {160,  "slow",         "Back.bmp",     SkinKind::Button,    168,  28, 4},
    {162,  "open",         "Open.bmp",     SkinKind::Button,    168,  28, 4},
    {1005, "snapshot",     "Snapshot.bmp", SkinKind::Button,    168,  28, 4},
    {154,  "save",         "Save.bmp",     SkinKind::Button,    168,  28, 4},
    {189,  "delete",       "Delete.bmp",   SkinKind::Button,    168,  28, 4},
    {161,  "toolbox",      "ToolBox.bmp",  SkinKind::Button,    168,  28, 4},
    // window buttons at the top right
    {151,  "exit",         "Exit.bmp",     SkinKind::Button,     88,  20, 4},
    {155,  "min",          "Min.bmp",      SkinKind::Button,     88,  20, 4},
    // tool row (group 4): 22 x 22 frames on a 24-pixel step
    {257,  "repeat_off",   "",             SkinKind::Button,     88,  22, 4},
    {258,  "repeat_on",    "",             SkinKind::Button,     88,  22, 4},
    {256,  "rotate",       "",             SkinKind::Button,     88,  22, 4},
    {246,  "kml",          "",             SkinKind::Button,     88,  22, 4},
    {195,  "map",          "",             SkinKind::Button,     88,  22, 4},
    {196,  "gsensor",      "",             SkinKind::Button,     88,  22, 4},
    {204,  "repair",       "",             SkinKind::Button,     88,  22, 4},
    {198,  "unlock",       "",             SkinKind::Button,     88,  22, 4},
    {273,  "color",        "",             SkinKind::Button,     88,  22, 4},
    {245,  "size",         "",             SkinKind::Button,     88,  22, 4},
    // channel buttons over the view (group 1): 24 x 16 frames on a 25-pixel step
    {237,  "ch2",          "",             SkinKind::Button,     96,  16, 4},
    {236,  "ch1",          "",             SkinKind::Button,     96,  16, 4},
    {235,  "dualch",       "",             SkinKind::Button,     96,  16, 4},
    // speed unit, panel docking and the colour panel's Reset (its text is the button's own)
    {202,  "mph",          "",             SkinKind::Button,    144,  14, 4},
    {203,  "kmh",          "",             SkinKind::Button,    144,  14, 4},
    {224,  "dock",         "",             SkinKind::Button,     64,  16, 4},
    {274,  "reset",        "",             SkinKind::Button,    256,  22, 4},
    // the file list's and the date grid's 16 x 16 images: plain, locked, damaged, lock 0x02,
    // lock 0x08, both locks, and two spare
    {165,  "imagelist",    "",             SkinKind::ImageList, 128,  16, 8},
    // position slider: channels for view widths 640, 848, 1280 and their active parts
    {341,  "pos_ch640",    "",             SkinKind::Channel,   640,  11, 1},
    {342,  "pos_ch848",    "",             SkinKind::Channel,   848,  11, 1},
    {343,  "pos_ch1280",   "",             SkinKind::Channel,  1280,  11, 1},
    {344,  "pos_act640",   "",             SkinKind::Channel,   640,  11, 1},
    {345,  "pos_act848",   "",             SkinKind::Channel,   848,  11, 1},
    {346,  "pos_act1280",  "",             SkinKind::Channel,  1280,  11, 1},
    {347,  "pos_thumb",    "",             SkinKind::Thumb,      11,  11, 1},
    {348,  "pos_thumb_act","",             SkinKind::Thumb,      11,  11, 1},
    // volume and colour sliders: keyed channel, opaque thumb
    {190,  "vol_ch",       "",             SkinKind::Channel,   100,  13, 1},
    {191,  "vol_act",      "",             SkinKind::Channel,   100,  13, 1},
    {192,  "vol_thumb",    "",             SkinKind::Thumb,       9,  13, 1},
    {194,  "vol_thumb_act","",             SkinKind::Thumb,       9,  13, 1},
    // logo, GPS signal, compass, G-sensor chart strip
    {199,  "logo_old",     "",             SkinKind::Picture,   150,  32, 1},
    {239,  "logo",         "",             SkinKind::Picture,   150,  32, 1},
    {200,  "gps_on",       "",             SkinKind::Picture,    36,  24, 1},
    {201,  "gps_off",      "",             SkinKind::Picture,    36,  24, 1},
    {247,  "compass",      "",             SkinKind::Picture,    36,  24, 1},
    {248,  "compass_n",    "",             SkinKind::Picture,    36,  24, 1},
    {249,  "compass_ne",   "",             SkinKind::Picture,    36,  24, 1},
    {250,  "compass_e",    "",             SkinKind::Picture,    36,  24, 1},
    {251,  "compass_se",   "",             SkinKind::Picture,    36,  24, 1},
    {252,  "compass_s",    "",             SkinKind::Picture,    36,  24, 1},
    {253,  "compass_sw",   "",             SkinKind::Picture,    36,  24, 1},
    {254,  "compass_w",    "",             SkinKind::Picture,    36,  24, 1},
    {255,  "compass_nw",   "",             SkinKind::Picture,    36,  24, 1},
    {223,  "gsensor_back", "",             SkinKind::Picture,   160,  35, 1},
    // icons: application (133; scaled down where a small one is wanted) and speaker (191)
    {IconSkinId(133), "app_icon",   "",    SkinKind::Icon,       48,  48, 1},
    {IconSkinId(191), "speaker",    "",    SkinKind::Icon,       16,  16, 1},
};
// clang-format on

inline constexpr const SkinEntry* FindSkinEntry(int id) {
    for (const SkinEntry& e : kSkinTable)
        if (e.id == id) return &e;
    return nullptr;
}

// The bitmap ids the windows load by name. The table above is where they are defined: each name
// below must be one of its entries (checked where the names end).
namespace kxskin {
constexpr int kBackground = 148;
// buttons: transport, file commands and the window's own
constexpr int kStop = 149, kPause = 152, kPlay = 153, kFast = 159, kSlow = 160, kOpen = 162;
constexpr int kSnapshot = 1005, kSave = 154, kDelete = 189, kToolBox = 161;
constexpr int kExit = 151, kMinimize = 155;
// buttons: tools, channels, speed unit, docking, the colour panel's Reset
constexpr int kRepeatOff = 257, kRepeatOn = 258, kRotate = 256, kKml = 246, kMap = 195;
constexpr int kGSensor = 196, kRepair = 204, kUnlock = 198, kColor = 273, kSize = 245;
constexpr int kChannel2 = 237, kChannel1 = 236, kDualChannel = 235;
constexpr int kMph = 202, kKmh = 203, kDock = 224, kReset = 274;
constexpr int kImageList = 165;
// the position slider: channel and active part per view width, the thumb
constexpr int kPosChannel640 = 341, kPosChannel848 = 342, kPosChannel1280 = 343;
constexpr int kPosActive640 = 344, kPosActive848 = 345, kPosActive1280 = 346;
constexpr int kPosThumb = 347, kPosThumbActive = 348;
// the volume slider
constexpr int kVolumeChannel = 190, kVolumeActive = 191, kVolumeThumb = 192;
constexpr int kVolumeThumbActive = 194;
// pictures; the compass shows kCompassNorth + 0..7, the headings clockwise from north
constexpr int kLogo = 239, kGpsOn = 200, kGpsOff = 201, kCompass = 247, kCompassNorth = 248;
constexpr int kGSensorBack = 223;
// icons (LoadSkinIcon)
constexpr int kIconApp = 133, kIconSpeaker = 191;

// clang-format off
inline constexpr int kNamed[] = {
    kBackground, kStop, kPause, kPlay, kFast, kSlow, kOpen, kSnapshot, kSave, kDelete, kToolBox,
    kExit, kMinimize, kRepeatOff, kRepeatOn, kRotate, kKml, kMap, kGSensor, kRepair, kUnlock,
    kColor, kSize, kChannel2, kChannel1, kDualChannel, kMph, kKmh, kDock, kReset, kImageList,
    kPosChannel640, kPosChannel848, kPosChannel1280, kPosActive640, kPosActive848, kPosActive1280,
    kPosThumb, kPosThumbActive, kVolumeChannel, kVolumeActive, kVolumeThumb, kVolumeThumbActive,
    kLogo, kGpsOn, kGpsOff, kCompass, kCompassNorth, kGSensorBack};
// clang-format on
constexpr bool InTable(int id) {
    for (const SkinEntry& e : kSkinTable)
        if (e.id == id) return true;
    return false;
}
constexpr bool AllInTable() {
    for (int id : kNamed)
        if (!InTable(id)) return false;
    return InTable(kCompassNorth + 7) && InTable(IconSkinId(kIconApp)) &&
           InTable(IconSkinId(kIconSpeaker));
}
static_assert(AllInTable(), "a skin name without its entry in kSkinTable");
}  // namespace kxskin
