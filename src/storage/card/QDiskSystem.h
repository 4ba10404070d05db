#pragma once
// The card system: the one object through which the program reaches an attached camera card. It
// finds the physical drive behind a drive letter, reads and checks the card's boot records, lists
// the recording files of the card volume with their lock bytes, turns a recording's name into
// the byte range of a card file stream, keeps the list of open card files, and runs the card-poll
// thread that notices when the card is gone.
//
// There is one instance (Instance()). Its directory and open lists are shared by the threads that
// open and close card files (user interface, preloader, reader, job) and sit behind a lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "storage/card/CardLayout.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/thread/RokThread.h"

#pragma pack(push, 1)
// One open card file of the card system.
struct IO_LIST {
    QDiskFileIO* stream;
    char mode;  // 'r' or 'w'
};
#pragma pack(pop)

// Called on the poll thread, with 1, when the card stops answering. It must only post a message.
using CardRemovedCallback = void (*)(int);

class QDiskSystem : public QDiskFileIO, public RokThread<QDiskSystem> {
public:
    QDiskSystem();
    ~QDiskSystem() override;

    static QDiskSystem& Instance();

    // Attaches the card behind the letter. Mode 1 reads and checks everything; any other mode
    // only attaches and starts the poll. 0, or -1 drive not queried, -2 physical drive not
    // opened, -8 no rights to open it, -3 sector 0 bad, -4 a boot record bad or unknown, -5 not a
    // camera card's label, -6 directory unreadable.
    int Init(char16_t letter, int mode);
    int GetDriveInfo(char16_t letter, int* physical, int* partition);
    int LoadMBR();
    int LoadVBR();
    bool CheckDiskLabel();
    uint64_t GetRootDirOffset();
    // Reads the directory and the lock map again (also after a delete, unlock or repair job).
    int LoadFileEntry();

    // Gives stream the range of the card file called name and opens the device on it.
    int OpenEntry(const char* name, QDiskFileIO* stream, char mode);
    // Takes stream off the open list; 0 in every case.
    int CloseFile(QDiskFileIO* stream);
    // Detaches the card: open card files lose their device (their transfers fail from now on,
    // their owners still close them), the poll thread is stopped. 0.
    int Close() override;

    void SetRemovedCallback(CardRemovedCallback callback) { m_removedCallback.store(callback); }
    // Whether Init starts the card poll; on unless switched off. Tests that account for every
    // transfer reaching the card, and the card fuzzers, which attach a card for every input and
    // never pull it, switch it off.
    void SetPollEnabled(bool on) { m_pollEnabled.store(on); }
    // True while a card is attached (a physical drive number is set).
    bool IsOpen() const override { return m_physical.load() >= 0; }
    int GetPhysicalDrive() const { return m_physical.load(); }
    char16_t GetDriveLetter() const { return m_letter; }
    std::vector<DirFileEntry> GetFileEntries() const;
    uint64_t GetRootAddress() const;
    uint64_t GetLockMapAddress() const { return GetRootAddress() + cardlayout::kLockMapOffset; }
    uint64_t GetCardSectors() const { return m_cardSectors; }
    size_t OpenFileCount() const;

    // The poll thread's body.
    int Run();

protected:
    int Run(RokTag<QDiskSystem>) override { return Run(); }

private:
    int FailInit(int code, const char* trace);
    void StartPoll();
    bool ReadSectorAt(uint64_t address, uint8_t* buffer, uint32_t count);
    int LoadFileEntryLocked();

    uint8_t m_mbr[512] = {};
    uint8_t m_firstBoot[512] = {};
    uint8_t m_cardVolumeBoot[512] = {};
    char m_firstBootClass = '0';
    char m_cardVolumeClass = '0';
    std::vector<DirFileEntry> m_entries;
    std::atomic<int> m_physical{-1};
    // The medium read at Init: the poll takes another medium behind the same drive for a
    // removed card (a card swapped between two probes, a loop device attached anew).
    std::atomic<uint64_t> m_mediumId{0};
    int m_partition = -1;
    char16_t m_letter = 0;
    uint64_t m_rootAddress = 0;
    uint64_t m_cardSectors = 0;
    std::vector<IO_LIST> m_openList;
    std::atomic<CardRemovedCallback> m_removedCallback{nullptr};
    std::atomic<bool> m_pollEnabled{true};
    mutable std::mutex m_lock;  // the directory, the open list and the volume layout
};
