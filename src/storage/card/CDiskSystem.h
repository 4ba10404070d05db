#pragma once
// The card tools of a controller: the camera format and the PC format, the settings sector, the
// card password, the time zone, firmware upload and the speed test. Each tool opens the card's
// physical drive at its start and closes it before it returns.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/card/CStoReader.h"
#include "storage/card/CardLayout.h"

// Progress of a tool, 0-100, called on the tool's thread.
using CardProgressCallback = void (*)(void* user, int percent);

// The two figures of a speed test: read speed in KiB per second, write speed as the camera's
// tool has always counted it (bytes per millisecond, shown as "kB/sec").
struct CardSpeedResult {
    int readSpeed = 0;
    int writeSpeed = 0;
};

class CDiskSystem : public CStoReader {
public:
    CDiskSystem() = default;
    ~CDiskSystem() override = default;

    // --- shared steps ---
    // The disk behind a drive letter: physical drive, partition and size in sectors. With the
    // minimum check a card of 2 GiB or less gives false with code -8; other failures code -1.
    bool FindDisk(char16_t letter, int* physical, int* partition, uint64_t* sectors,
                  bool minimumCheck, int* code);
    bool CalcGeometry(uint64_t sectors);
    // Type 2: the camera volume from sector 262,144; type 1: a PC volume over the whole card.
    bool MakeFat32(uint64_t cardSectors, int type, CardProgressCallback callback, void* user);
    // Root offset of the card volume relative to 128 MiB, 0 when not found. With the write flag
    // it also writes the recording files' directory, the marker and the FAT chains.
    uint64_t LocateCardVolume(uint64_t cardSectors, uint8_t* buffer1, uint8_t* buffer2, bool write);

    // --- the formats ---
    // drive: "E:\" (the letter is what counts). image: the 49,152-byte boot template.
    bool FormatCameraCard(const std::u16string& drive, const uint8_t* image, uint32_t length,
                          CardProgressCallback callback, void* user, int* code);
    bool FormatPcCard(const std::u16string& drive, CardProgressCallback callback, void* user);

    // --- the other tools ---
    // Standard-time hours east of UTC, truncated toward zero.
    static int8_t GetTimeZoneHours();
    int SetTimeZone(const std::u16string& drive, int hours);
    int WriteSettings(const std::u16string& drive, int resolution, int frameRate, int tvOutput,
                      int microphone, int x, int y, int z);
    int CheckPassword(const std::u16string& drive, const std::u16string& password);
    int ChangePassword(const std::u16string& drive, const std::u16string& oldPassword,
                       const std::u16string& newPassword);
    int UploadFirmware(const std::u16string& drive, const uint8_t* image, uint32_t length,
                       uint32_t checkValue, uint32_t expectedWord, int positionMiB);
    // Measures the card; the figures go to result (the caller shows them). 0 done, -1 failure.
    int TestSpeed(const std::u16string& drive, CardProgressCallback callback, void* user,
                  CardSpeedResult* result = nullptr);
    // "%s%d kB/sec  %s%d kB/sec" with the two labels (strings 132 and 133 of the UI language).
    static std::string FormatSpeedText(const std::string& readLabel, const std::string& writeLabel,
                                       const CardSpeedResult& result);

    // --- the ToolBox's write test and time file ---
    // These open the card on a handle of their own, not on the tools' one: the ToolBox asks them
    // on the user-interface thread while one of its workers may be running a tool.
    // The card in the drive takes writes: it opens for writing and is not write-protected.
    static bool IsWritable(const std::u16string& drive);
    // "setup.bin": the time as 64-bit seconds since 1970, most significant byte first.
    static std::array<uint8_t, 8> SetupBinBytes(int64_t seconds);
    // Writes "setup.bin" into the boot-area volume of the card in the drive, after every mount of
    // the card is taken down (refused when one stays).
    static bool WriteSetupBin(const std::u16string& drive, int64_t seconds, std::string* error);

    uint32_t FileCount() const { return m_nFiles; }
    uint32_t RootSector() const { return m_nRootSector; }
    uint8_t Heads() const { return m_nHeads; }
    uint8_t SectorsPerTrack() const { return m_nSectorsPerTrack; }
    uint16_t Cylinders() const { return m_nCylinders; }

protected:
    // The running program's own file, copied into the boot-area volume by a camera format.
    virtual bool ReadProgramFile(std::vector<uint8_t>* bytes, std::string* name);

private:
    bool WriteAt(uint64_t address, const void* data, uint32_t count);
    bool ReadAt(uint64_t address, void* data, uint32_t count);
    // FindDisk with the minimum check, the physical drive opened for reading and writing, with
    // dismount every mount of the card taken down, and the card volume located: the common
    // opening of the settings tools. Codes as FindDisk (-8 too small, -13 no privilege, -1
    // otherwise, also for a card that stays mounted).
    int OpenCard(const std::u16string& drive, uint64_t* rootAddress, bool dismount);
    bool ReadSettings(uint64_t rootAddress, uint8_t* sector);
    bool PasswordMatches(const uint8_t* settings, const std::u16string& password);

    uint32_t m_nFiles = 0;
    uint8_t m_nHeads = 0;
    uint8_t m_nSectorsPerTrack = 0;
    uint16_t m_nCylinders = 0;
    uint32_t m_nRootSector = 0;
};
