#pragma once
// Reader and private-data access for a recording file on the camera card. The card file keeps
// its private data at fixed header offsets and in three fixed blocks near its end (their
// addresses can be moved through a table in the header).
#include <cstdint>

#include "storage/card/QDiskFileIO.h"
#include "storage/recording/AVIDec.h"
#include "storage/recording/AVIEnc.h"
#include "storage/recording/KXCodecInstance.h"

// The card streams live in a base listed first, so they outlive the reader and writer parts.
struct KXCardAVICodecStreams {
    QDiskFileIO m_readerIO;
    QDiskFileIO m_writerIO;
};

// Open, Close and IsOpen of the object are the reader's (a card file name for the path); the
// writer's are reached as AVIEnc::Open, AVIEnc::Close and AVIEnc::IsOpen.
class KXCardAVICodec : private KXCardAVICodecStreams,
                       public AVIDec,
                       public AVIEnc,
                       public KXCodecInstance {
public:
    // Reads and writes card files through its own card streams.
    KXCardAVICodec();
    // Reads through reader and writes through writer instead (neither owned): a card file's
    // bytes served from elsewhere.
    KXCardAVICodec(FileIOInstance* reader, FileIOInstance* writer);
    ~KXCardAVICodec() override;
    using AVIDec::Close;
    using AVIDec::IsOpen;
    using AVIDec::Open;
    using AVIEnc::Open;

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
    // Reads through the codec's own card stream fill a read-ahead window of this many bytes
    // (QDiskFileIO::SetReadAhead): for reading a recording from end to end.
    void SetReadAhead(uint32_t bytes) { m_readerIO.SetReadAhead(bytes); }

private:
    FileIOInstance* m_writer;
};
