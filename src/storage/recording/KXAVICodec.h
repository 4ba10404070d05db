#pragma once
// Reader and private-data access for a recording on a PC disk, and the writer of the private
// chunks that an export appends behind the RIFF body.
#include <cstdint>

#include "storage/recording/AVIDec.h"
#include "storage/recording/AVIEnc.h"
#include "storage/recording/KXCodecInstance.h"
#include "storage/stream/DiskFileIO.h"

// The two streams live in a base listed first, so they are built before the reader that is
// handed one and destroyed only after it has closed its file.
struct KXAVICodecStreams {
    DiskFileIO m_readerIO;
    DiskFileIO m_writerIO;
};

// Open, Close and IsOpen of the object are the reader's; the writer's are AVIEnc::Open (its own
// arguments), AVIEnc::Close and AVIEnc::IsOpen, or those of its MediaEncoderInstance.
class KXAVICodec : private KXAVICodecStreams, public AVIDec, public AVIEnc, public KXCodecInstance {
public:
    KXAVICodec();
    ~KXAVICodec() override;
    using AVIDec::Close;
    using AVIDec::IsOpen;
    using AVIDec::Open;
    using AVIEnc::Open;

    GpsRecord* ReadGpsData(uint32_t* length) override;
    GSENSOR_VALENTRY* ReadGSensorData(uint32_t* length, GSensorHeader* header) override;
    pack_iq_info2* ReadIqData(uint32_t* length, IqHeader* header) override;
    KXAviHeader* ReadHeader(uint32_t* length) override;
    void FreeData(void* block) override;
    // PC files have no blocks: the length comes back unchanged.
    uint32_t ReadBlock(uint8_t** block, uint32_t length, char kind, uint32_t frameOffset) override;

    // The data of the first trailing chunk with the fourcc of a "RIFF" file, or null ("QIFF"
    // files carry none that can be read).
    uint8_t* FindChunk(uint32_t fourcc, uint32_t* length);

    // Chunk writers over the writer's stream at its position; 0, or -1 when fewer bytes went out.
    int WriteChunk(uint32_t fourcc, uint32_t length, const void* data);
    int WriteGpsData(const void* block, uint32_t length);
    int WriteGSensorData(const void* block, uint32_t length, const GSensorHeader* header);
    int WriteIqData(const void* block, uint32_t length, const IqHeader* header);
    int WriteHeader(KXAviHeader header, uint16_t oemCode);

    // The "USR1" records of the open file: a table of {audio entry, offset, length} and one data
    // block; both null without records; the caller frees both. 0, or -1 on a null argument.
    int ReadUserRecords(UserRecordEntry** table, uint32_t* tableBytes, uint8_t** data,
                        uint32_t* dataBytes) {
        return CollectUserRecords(table, tableBytes, data, dataBytes);
    }

    // The OEM code the player's file filter is configured with (0: none). A file without a
    // "kxh1" chunk may carry its header under the code's own id.
    void SetOemCode(uint16_t code) { m_oemCode = code; }
    uint16_t GetOemCode() const { return m_oemCode; }

    // The writer part's stream.
    FileIOInstance* WriterStream() { return &m_writerIO; }
    // The writer's file stream writes behind (DiskFileIO::SetWriteBehind) from its next Open.
    void SetWriteBehind(bool on) { m_writerIO.SetWriteBehind(on); }

private:
    uint16_t m_oemCode = 0;
};
