// libFuzzer target of the card's own structures: the input fills the boot records, FAT,
// directory, lock map, settings and first recording file of a camera card on a memory disk
// (CardRegions.h). The card system checks the boot records and lists the directory with its lock
// map; every listed recording is opened through the card file stream and the card codec, and
// every read operation and every private record is read from it. The jobs and the tools over
// the same cards are cardjobs_fuzz's.
#include <cstdint>

#include "FuzzCard.h"
#include "storage/card/QDiskSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cardfuzz::FuzzCard card;
    if (card.Attach(data, size)) cardfuzz::ReadRecordings();
    QDiskSystem::Instance().Close();
    return 0;
}
