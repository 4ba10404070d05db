/*
 * Drives one open reader through its getters, sequential reads, reads by index and seeks, ignoring
 * what they return, since only running them matters. The three item pointers are passed to read
 * after read and freed once at the end.
 */
#pragma once
// Every read operation of the recording reader, bounded, over whatever file it has open.
#include "storage/recording/AVIDec.h"

inline void ReadEverything(AVIDec& dec) {
    dec.GetVideoFormat();
    dec.GetAudioFormat();
    dec.GetFrameRate();
    dec.GetTotalFrames();
    VideoPicture* pic = nullptr;
    AudioPacket* pkt = nullptr;
    AviChunk* chunk = nullptr;
    for (int i = 0; i < 64 && dec.ReadVideo(&pic, i % 3); ++i) {
    }
    for (int i = 0; i < 16 && dec.ReadAudio(&pkt); ++i) {
    }
    for (int i = 0; i < 64 && dec.ReadNextChunk(&chunk); ++i) {
    }
    const AviReadState* st = dec.GetReadState();
    for (uint32_t i = 0; st && i < st->index.size() && i < 64; ++i)
        dec.ReadChunkDataByIndex(&chunk, i);
    // After each synced seek, one video and one audio read run from the new position.
    for (int f : {0, 1, 31, 45, 1000}) {
        dec.SeekVideoSynced(f);
        dec.ReadVideo(&pic, 0);
        dec.ReadAudio(&pkt);
        dec.SeekVideoExact(f);
    }
    dec.FreeVideoFrame(pic);
    dec.FreeAudioFrame(pkt);
    dec.FreeChunk(chunk);
}
