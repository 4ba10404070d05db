#include "RecContent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Succeeds if strtol reads the text to its end and the value lies in lo..hi; "12x", an empty
// string and null fail and leave *out alone. A number too large for long comes back as LONG_MAX or
// LONG_MIN, which the range check turns down for the limits used here.
bool ParseInt(const char* text, int lo, int hi, int* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != 0 || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Block digits, 3 x 5 cells, one row per 3-bit group (bit 2 = left column).
const uint8_t kDigits[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0},  // ':'
};

// Draws text (digits and ':') into the luma plane at (x, y), white on a black box, with the
// chroma under the box made neutral.
void DrawText(AVFrame* f, int x, int y, int cell, const std::string& text) {
    // A character takes four cells, three for the digit and one as a gap, plus one cell of margin:
    // six digits at cell 5 make 6 * 20 + 5 = 125 pixels.
    const int boxW = static_cast<int>(text.size()) * 4 * cell + cell;
    const int boxH = 7 * cell;
    // Stopping at the right and bottom edges cuts the box off in a tiny picture instead of writing
    // past the planes. x and y must not be negative.
    for (int py = y; py < y + boxH && py < f->height; ++py) {
        for (int px = x; px < x + boxW && px < f->width; ++px) {
            f->data[0][py * f->linesize[0] + px] = 16;
            // 4:2:2 chroma has full height and half width, so the column is halved but the row is
            // not.
            f->data[1][py * f->linesize[1] + px / 2] = 128;
            f->data[2][py * f->linesize[2] + px / 2] = 128;
        }
    }
    int cx = x + cell;
    for (char c : text) {
        const int g = c == ':' ? 10 : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (g >= 0) {
            for (int row = 0; row < 5; ++row) {
                for (int col = 0; col < 3; ++col) {
                    // Row value 6 is binary 110: columns 0 and 1 are painted, column 2 stays
                    // black.
                    if ((kDigits[g][row] >> (2 - col) & 1) == 0) continue;
                    for (int dy = 0; dy < cell; ++dy) {
                        const int py = y + cell + row * cell + dy;
                        if (py >= f->height) continue;
                        for (int dx = 0; dx < cell; ++dx) {
                            const int px = cx + col * cell + dx;
                            if (px < f->width) f->data[0][py * f->linesize[0] + px] = 235;
                        }
                    }
                }
            }
        }
        cx += 4 * cell;
    }
}

// How far the step index moves after a code. Bit 8 is the sign, so both halves are alike; codes
// 0-3 lower the index by one, 4-7 raise it by 2 to 8.
const int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int kImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// One second of the tone: 440 Hz, rising and falling in loudness, continuous across seconds.
int16_t ToneSample(uint64_t n) {
    // n counts from the start of the recording, not of the second, which keeps the phase unbroken
    // where two seconds meet.
    const double t = double(n) / RecContent::kSampleRate;
    // The level swings between 2000 and 10000 over two seconds, so the sample stays well inside 16
    // bits.
    const double level = 6000 + 4000 * std::sin(2 * M_PI * 0.5 * t);
    return static_cast<int16_t>(std::lround(level * std::sin(2 * M_PI * 440 * t)));
}

// Encodes a coordinate as the NMEA integer (ddmm) and four fraction digits of the minutes.
void NmeaCoordinate(double v, uint16_t* integer, uint16_t* fraction) {
    // The sign is dropped; the caller sets the hemisphere letter. 25.0330 degrees has 1.98
    // minutes, giving integer 2501 and fraction 9800.
    const double a = std::fabs(v);
    const int degrees = static_cast<int>(a);
    const double minutes = (a - degrees) * 60;
    int whole = static_cast<int>(minutes);
    int frac = static_cast<int>(std::lround((minutes - whole) * 10000));
    // Rounding can lift the fraction to a fifth digit: 1.99996 minutes gives 1 and 10000, carried
    // over to 2 and 0.
    if (frac >= 10000) {
        frac -= 10000;
        ++whole;
    }
    *integer = static_cast<uint16_t>(degrees * 100 + whole);
    *fraction = static_cast<uint16_t>(frac);
}

}  // namespace

// Reads the arguments in one pass and checks the combinations afterwards, because they depend on
// options that may come in any order. A repeated option overrides the earlier one. On failure *o
// may already be partly filled.
bool ParseRecOptions(int argc, char** argv, RecOptions* o, std::string* error) {
    if (argc < 1 || argv[0][0] == '-') {
        *error = "a file name comes first";
        return false;
    }
    o->file = argv[0];
    bool gotWidth = false, gotHeight = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // Reads the value behind the current option and moves i past it, so the loop does not take
        // the value for an option. At the end of the arguments next is null, which ParseInt
        // refuses.
        auto number = [&](int lo, int hi, int* out) {
            if (!ParseInt(next, lo, hi, out)) {
                *error =
                    a + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi);
                return false;
            }
            ++i;
            return true;
        };
        if (a == "--seconds") {
            if (!number(1, 3600, &o->seconds)) return false;
        } else if (a == "--fps") {
            if (!number(1, 120, &o->fps)) return false;
        } else if (a == "--width") {
            if (!number(16, 4096, &o->width)) return false;
            gotWidth = true;
        } else if (a == "--height") {
            if (!number(16, 4096, &o->height)) return false;
            gotHeight = true;
        } else if (a == "--audio" && next) {
            const std::string v = next;
            ++i;
            if (v == "none") {
                o->audio = RecOptions::Audio::None;
            } else if (v == "pcm") {
                o->audio = RecOptions::Audio::Pcm;
            } else if (v == "adpcm") {
                o->audio = RecOptions::Audio::Adpcm;
            } else {
                *error = "--audio takes none, pcm or adpcm";
                return false;
            }
        } else if (a == "--no-video") {
            o->video = false;
        } else if (a == "--password" && next) {
            o->password = next;
            ++i;
            if (o->password.empty() || o->password.size() > 63) {
                *error = "--password takes 1 to 63 characters";
                return false;
            }
        } else if (a == "--qiff") {
            o->qiff = true;
        } else if (a == "--oem") {
            if (!number(1, 0xFFFF, &o->oem)) return false;
        } else if (a == "--gps") {
            o->gps = true;
        } else if (a == "--no-gps") {
            o->gps = false;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    // One size alone would be paired with the other's default, such as width 1920 with height 480.
    if (gotWidth != gotHeight) {
        *error = "--width and --height go together";
        return false;
    }
    if (o->width % 2 != 0) {
        *error = "the width must be even (4:2:2 pictures)";
        return false;
    }
    if (o->qiff && !o->password.empty()) {
        // The enciphered mark is a shifted "RIFF"; there is no enciphered "QIFF".
        *error = "--qiff and --password do not go together";
        return false;
    }
    if (!o->video && o->audio == RecOptions::Audio::None) {
        *error = "a recording needs video or audio";
        return false;
    }
    return true;
}

RecContent::RecContent(const RecOptions& options) : m_o(options) {}

RecContent::~RecContent() {
    // av_frame_free accepts a null frame, so this also holds when no picture was encoded.
    av_frame_free(&m_frame);
}

// Repaints the full planes and draws the text last, so nothing of the previous picture remains in
// the reused frame and the digits stay on top.
void RecContent::DrawPicture(int i, AVFrame* f) const {
    const int w = f->width, h = f->height;
    // Diagonal bands that move with the frame number, and a bar that crosses the picture once
    // a second, so that a repeated or dropped frame shows.
    const int bar = (i % m_o.fps) * w / m_o.fps;
    for (int y = 0; y < h; ++y) {
        uint8_t* Y = f->data[0] + y * f->linesize[0];
        uint8_t* U = f->data[1] + y * f->linesize[1];
        uint8_t* V = f->data[2] + y * f->linesize[2];
        for (int x = 0; x < w; ++x) {
            // band runs from 0 to 199 and is folded at 100, giving a luma between 30 and 230 that
            // rises and falls without a jump.
            const int band = ((x + y + 4 * i) / 2) % 200;
            Y[x] = static_cast<uint8_t>(30 + (band < 100 ? band : 200 - band) * 2);
            // At 640 pixels and 30 fps, frame 45 has its bar at 15 * 640 / 30 = 320, and it is 640
            // / 40 = 16 pixels wide.
            if (x >= bar && x < bar + std::max(4, w / 40)) Y[x] = 220;
        }
        for (int x = 0; x < w / 2; ++x) {
            U[x] = static_cast<uint8_t>(64 + (x * 2 * 128) / w);
            V[x] = static_cast<uint8_t>(64 + (y * 128) / h);
        }
    }
    const int cell = std::max(2, h / 96);
    char number[16];
    std::snprintf(number, sizeof number, "%06d", i);
    const int s = i / m_o.fps;
    // Adds the elapsed seconds to the start time with carries. From 08:30:00, second 1800 gives
    // (1800 + 1800) / 3600 = 1 more hour and minute (30 + 30) % 60 = 0, so 09:00:00.
    const int hh = kStartDate[3] + (kStartDate[4] * 60 + kStartDate[5] + s) / 3600;
    const int mm = (kStartDate[4] + (kStartDate[5] + s) / 60) % 60;
    const int ss = (kStartDate[5] + s) % 60;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", hh % 24, mm, ss);
    DrawText(f, cell * 2, cell * 2, cell, number);
    DrawText(f, cell * 2, cell * 10, cell, clock);
}

// The set-up waits for the first call, so a sound-only recording, for which RunRecCommand asks no
// frame, opens no encoder. m_encoderReady is set after the last step has worked.
bool RecContent::EncodeFrame(int i, std::vector<uint8_t>* out) {
    if (!m_encoderReady) {
        if (!m_codec.Encoder().Init(AV_CODEC_ID_MJPEG)) return false;
        m_codec.Encoder().SetJpegSettings(m_o.width, m_o.height, 3);
        if (m_codec.Encoder().Open() != 0) return false;
        m_frame = av_frame_alloc();
        if (!m_frame) return false;
        m_frame->format = AV_PIX_FMT_YUVJ422P;
        m_frame->width = m_o.width;
        m_frame->height = m_o.height;
        if (av_frame_get_buffer(m_frame, 0) < 0) return false;
        m_encoderReady = true;
    }
    DrawPicture(i, m_frame);
    m_frame->pts = i;
    m_frame->pict_type = AV_PICTURE_TYPE_I;
    // Three bytes a pixel plus 4096 to spare, 925696 bytes at 640 x 480; cut to the real length
    // once the encoder has reported it.
    out->resize(static_cast<size_t>(m_o.width) * m_o.height * 3 + 4096);
    const int n = m_codec.EncodeVideo(m_frame, out->data(), static_cast<int>(out->size()));
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    return true;
}

static std::vector<int16_t> SecondOfTone(int second) {
    std::vector<int16_t> s(RecContent::kSampleRate);
    const uint64_t first = uint64_t(second) * RecContent::kSampleRate;
    for (uint32_t n = 0; n < RecContent::kSampleRate; ++n) s[n] = ToneSample(first + n);
    return s;
}

std::vector<uint8_t> RecContent::AudioSecond(int second) const {
    const std::vector<int16_t> samples = SecondOfTone(second);
    std::vector<uint8_t> out;
    if (m_o.audio == RecOptions::Audio::Pcm) {
        out.resize(samples.size() * 2);
        for (size_t n = 0; n < samples.size(); ++n) {
            out[2 * n] = static_cast<uint8_t>(samples[n]);
            out[2 * n + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[n]) >> 8);
        }
    } else if (m_o.audio == RecOptions::Audio::Adpcm) {
        const size_t perBlock = fixture::kAdpcmSamplesPerBlock;
        int index = 0;
        for (size_t at = 0; at + perBlock <= samples.size(); at += perBlock) {
            std::vector<uint8_t> block = EncodeImaAdpcmBlock(&samples[at], perBlock, &index);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
}

std::vector<uint8_t> RecContent::UserRecord(int second) const {
    // "USR1", u16 8, then eight bytes of user data the camera would fill: a marker and the second.
    const uint8_t r[14] = {'U',
                           'S',
                           'R',
                           '1',
                           8,
                           0,
                           'k',
                           'x',
                           'f',
                           'x',
                           static_cast<uint8_t>(second),
                           static_cast<uint8_t>(second >> 8),
                           0x5A,
                           0xA5};
    return std::vector<uint8_t>(r, r + sizeof r);
}

AviWaveFormat RecContent::AdpcmWave() const {
    AviWaveFormat w{};
    w.formatTag = kWaveFormatImaAdpcm;
    w.channels = 1;
    w.samplesPerSec = kSampleRate;
    w.avgBytesPerSec = fixture::kAdpcmBytesPerSecond;
    w.blockAlign = kAdpcmBlock;
    w.bitsPerSample = 4;
    return w;
}

std::vector<GpsRecord> RecContent::Gps() const {
    std::vector<GpsRecord> out;
    if (!m_o.gps) return out;
    // North-east out of the city at 50 km/h, with one second without a fix (a bridge).
    double lat = 25.0330, lon = 121.5654;
    const double speedKmh = 50;
    // Degrees a second on one axis: 50 km/h is 13.89 m/s, a degree of latitude is about 111320 m,
    // and the root of 2 shares the way equally between north and east.
    const double step = speedKmh / 3.6 / 111320 / std::sqrt(2.0);
    for (int s = 0; s < m_o.seconds; ++s) {
        GpsRecord r{};
        r.frame = static_cast<uint16_t>(s * m_o.fps);
        // A 10 s recording has its gap in second 5, the default 3 s have none. The record is still
        // added, without a position, and the route moves on meanwhile.
        const bool fix = !(m_o.seconds >= 4 && s == m_o.seconds / 2);
        r.kind = fix ? kGpsFixNmea : kGpsNoFix;
        if (fix) {
            uint16_t integer = 0, fraction = 0;  // packed fields take no pointers
            NmeaCoordinate(lat, &integer, &fraction);
            r.latInt = integer;
            r.latFrac = fraction;
            r.latDigits = 4;
            r.latHemi = 'N';
            NmeaCoordinate(lon, &integer, &fraction);
            r.lonInt = integer;
            r.lonFrac = fraction;
            r.lonDigits = 4;
            r.lonHemi = 'E';
            const double knots = speedKmh / 1.852;
            r.speedInt = static_cast<uint16_t>(knots);
            r.speedFrac = static_cast<uint8_t>(std::lround((knots - r.speedInt) * 100) % 100);
            r.speedDigits = 2;
            r.heading = 45;
        }
        out.push_back(r);
        lat += step;
        // A degree of longitude shrinks with the cosine of the latitude, so the east step is
        // enlarged to hold the 45 degree course.
        lon += step / std::cos(lat * M_PI / 180);
    }
    return out;
}

std::vector<GSENSOR_VALENTRY> RecContent::GSensor() const {
    std::vector<GSENSOR_VALENTRY> out;
    const int frames = m_o.fps * m_o.seconds;
    // Ten samples a second of light shaking, and a braking jolt in the middle.
    const int every = std::max(1, m_o.fps / 10);
    for (int f = 0; f < frames; f += every) {
        GSENSOR_VALENTRY e{};
        e.frame = static_cast<uint16_t>(f);
        e.x = static_cast<int16_t>(std::lround(8 * std::sin(f * 0.7)));
        e.y = static_cast<int16_t>(std::lround(6 * std::cos(f * 0.3)));
        e.z = 64;
        // The jolt replaces the shaking on y for three samples: with 3 s at 30 fps, every is 3 and
        // frames 30, 33 and 36 get -300.
        if (f / m_o.fps == m_o.seconds / 2 && f % m_o.fps < 3 * every) e.y = -300;
        out.push_back(e);
    }
    return out;
}

GSensorHeader RecContent::GSensorHead() const {
    GSensorHeader h{};
    // Builds the table again to measure it. GSensor depends on nothing but the options, so the
    // length matches the entries the caller writes.
    h.length = static_cast<uint32_t>(GSensor().size() * sizeof(GSENSOR_VALENTRY));
    h.axis[0] = 1;
    h.axis[1] = 2;
    h.axis[2] = 3;
    return h;
}

std::vector<pack_iq_info2> RecContent::Iq() const {
    std::vector<pack_iq_info2> out;
    for (int s = 0; s < m_o.seconds; ++s) {
        pack_iq_info2 q{};
        q.video_idx = static_cast<uint16_t>(s * m_o.fps);
        q.IQEvRank = static_cast<int16_t>(s % 7 - 3);
        q.IQGlobeGain = static_cast<uint16_t>(100 + s);
        q.IQRealRawY = 5000u + 10u * s;
        q.IQNightVisionRealRawY = 200u + s;
        q.IQgR = 300;
        q.IQgG = 256;
        q.IQgB = 280;
        q.Reserve1 = 1;
        q.Reserve2 = 2;
        out.push_back(q);
    }
    return out;
}

IqHeader RecContent::IqHead() const {
    IqHeader h{};
    h.magic = kFccKXIQ;
    // In bytes, not entries, and in step with Iq for the same reason as in GSensorHead.
    h.length = static_cast<uint32_t>(Iq().size() * sizeof(pack_iq_info2));
    return h;
}

// The caller supplies sizeMiB because the size is known only after the other data is written.
// Without video, the resolution code and the frame count are 0.
KXAviHeader RecContent::Header(uint16_t sizeMiB) const {
    KXAviHeader h{};
    std::memcpy(h.version, kKxHeaderVersion, 4);
    h.resolution = m_o.video ? ResolutionCode(m_o.width, m_o.height) : 0;
    h.fps = static_cast<uint8_t>(m_o.fps);
    std::memcpy(h.date, kStartDate, 6);
    h.sizeMiB = sizeMiB;
    h.totalFrames = static_cast<uint32_t>(FrameCount());
    // A recording made for an OEM is bound to its code.
    h.flags = m_o.qiff || m_o.oem ? kKxFlagOemBound : 0;
    h.oemCode = static_cast<uint32_t>(m_o.oem);
    return h;
}

// Follows the decoder while encoding: predictor is the value the decoder will have reached, not
// the last input sample, so rounding errors do not pile up. *stepIndex goes into the head and is
// updated for the next block; count 0 returns nothing and leaves it unchanged.
std::vector<uint8_t> EncodeImaAdpcmBlock(const int16_t* samples, size_t count, int* stepIndex) {
    std::vector<uint8_t> out;
    if (count == 0) return out;
    int predictor = samples[0];
    int index = std::clamp(*stepIndex, 0, 88);
    out.push_back(static_cast<uint8_t>(predictor));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(predictor) >> 8));
    out.push_back(static_cast<uint8_t>(index));
    out.push_back(0);
    uint8_t pending = 0;
    for (size_t n = 1; n < count; ++n) {
        const int step = kImaStep[index];
        int diff = samples[n] - predictor;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        // The code bits weigh step, step / 2 and step / 4, and step / 8 is added in every case.
        // With index 0, step 7 and a difference of 10, bit 4 leaves 3 and bit 2 leaves 0: code 6
        // moves the predictor by 7 + 3 = 10 and the index to 6.
        int vpdiff = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            vpdiff += step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
            vpdiff += step >> 1;
        }
        if (diff >= step >> 2) {
            code |= 1;
            vpdiff += step >> 2;
        }
        predictor = std::clamp(code & 8 ? predictor - vpdiff : predictor + vpdiff, -32768, 32767);
        index = std::clamp(index + kImaIndex[code], 0, 88);
        // Two samples a byte, the earlier one in the low nibble.
        if (n % 2 == 1) {
            pending = static_cast<uint8_t>(code);
        } else {
            out.push_back(static_cast<uint8_t>(pending | code << 4));
        }
    }
    // After the first sample an even count leaves one code without a partner; it goes out with a
    // zero high nibble. Blocks of 505 do not need this.
    if (count % 2 == 0) out.push_back(pending);
    *stepIndex = index;
    return out;
}
