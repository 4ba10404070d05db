#pragma once
// Reader and private-data access for a recording file on the camera card. The card file keeps
// its private data at fixed header offsets and in three fixed blocks near its end (their
// addresses can be moved through a table in the header).
#include <cstdint>

#include "storage/AVIDec.h"
#include "storage/KXCodecInstance.h"

class KXCardAVICodec : public AVIDec, public KXCodecInstance {
public:
    // Reads through reader; writer is the stream the recording writer part would use. Neither
    // is owned.
    KXCardAVICodec(FileIOInstance* reader, FileIOInstance* writer);
    ~KXCardAVICodec() override;

    GpsRecord* ReadGpsData(uint32_t* length) override;
    GSENSOR_VALENTRY* ReadGSensorData(uint32_t* length, GSensorHeader* header) override;
    pack_iq_info2* ReadIqData(uint32_t* length, IqHeader* header) override;
    // Built from the card file's fixed offsets; 72 bytes.
    KXAviHeader* ReadHeader(uint32_t* length) override;
    void FreeData(void* block) override;
    uint32_t ReadBlock(uint8_t** block, uint32_t length, char kind, uint32_t frameOffset) override;

    int ReadUserRecords(UserRecordEntry** table, uint32_t* tableBytes, uint8_t** data,
                        uint32_t* dataBytes) {
        return CollectUserRecords(table, tableBytes, data, dataBytes);
    }

    FileIOInstance* WriterStream() { return m_writer; }

private:
    FileIOInstance* m_writer;
};
