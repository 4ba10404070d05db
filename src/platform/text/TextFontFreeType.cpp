// FreeType backend of the overlay text. Sizes follow the font mapper of the system the camera
// tools came from, so that a date drawn at "height 16, width 14" keeps the size the texts were
// placed for: a positive height is the cell (the face's Windows ascent + descent), a negative one
// the em, and a width is the face's average character width.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/text/TextFont.h"

namespace kxp {

namespace {

constexpr int32_t kMaxBitmapSide = 65536;
constexpr size_t kMaxBitmapBytes = size_t{64} << 20;
// Beyond this a request is a mistake; it is held to it rather than allocating without bound.
constexpr int32_t kMaxFontPixels = 2048;
constexpr int32_t kDefaultEm = 12;

const char* const kLiberationDir = "/usr/share/fonts/truetype/liberation2/";

// Code points of a text; a lone surrogate becomes the replacement character.
std::vector<uint32_t> CodePoints(std::u16string_view s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

std::string Utf8Of(std::u16string_view s) {
    std::string out;
    for (uint32_t c : CodePoints(s)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::u16string_view> Lines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find(u'\n', start);
        std::u16string_view line = text.substr(
            start, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::u16string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

bool SameFamily(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(a);
    lower(b);
    return a == b;
}

// Faces drawn with Arial's advance widths and vertical metrics.
bool IsArialLike(const std::string& family) {
    return SameFamily(family, "Arial") || SameFamily(family, "Liberation Sans") ||
           SameFamily(family, "Arimo");
}

std::string LiberationPath(bool bold, bool italic) {
    std::string name = "LiberationSans-";
    if (bold && italic) {
        name += "BoldItalic";
    } else if (bold) {
        name += "Bold";
    } else if (italic) {
        name += "Italic";
    } else {
        name += "Regular";
    }
    return kLiberationDir + name + ".ttf";
}

bool FileExists(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return f.good();
}

// The face file for a family through fontconfig; for "Arial" only a face with its metrics is
// taken, else the Liberation file at its known path.
std::string FindFaceFile(const std::string& family, bool bold, bool italic) {
    std::string file, matched;
    // A configuration of our own, destroyed again: the look-up runs once per face and process,
    // and the library's shared one would stay allocated until exit.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config) {
        FcPattern* pat = FcPatternCreate();
        if (pat) {
            FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
            FcConfigSubstitute(config, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(config, pat, &result);
            if (match) {
                FcChar8* f = nullptr;
                FcChar8* fam = nullptr;
                if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f)
                    file = reinterpret_cast<const char*>(f);
                if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
                    matched = reinterpret_cast<const char*>(fam);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pat);
        }
        FcConfigDestroy(config);
    }
    bool wantsArial = SameFamily(family, "Arial");
    if (!file.empty() && (!wantsArial || IsArialLike(matched))) return file;
    std::string known = LiberationPath(bold, italic);
    if (FileExists(known)) return known;
    return file;
}

using FaceKey = std::tuple<std::string, bool, bool>;

struct FaceCache {
    std::mutex mutex;
    std::map<FaceKey, std::string> paths;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files;
};

FaceCache& Cache() {
    static FaceCache cache;
    return cache;
}

// The face file's bytes, read once per process and shared read-only by every font made from it.
std::shared_ptr<const std::vector<uint8_t>> FaceBytes(const std::string& family, bool bold,
                                                      bool italic, std::string* path) {
    FaceCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    FaceKey key{family, bold, italic};
    auto p = cache.paths.find(key);
    if (p == cache.paths.end())
        p = cache.paths.emplace(key, FindFaceFile(family, bold, italic)).first;
    *path = p->second;
    if (path->empty()) return nullptr;
    auto f = cache.files.find(*path);
    if (f != cache.files.end()) return f->second;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
    if (bytes->empty()) return nullptr;
    cache.files.emplace(*path, bytes);
    return bytes;
}

// Average character width in font units as the font mapper takes it: the weighted mean of the
// lower-case letters and the space (the older OS/2 definition, which Arial's own value follows;
// newer faces average all glyphs, which would make the same width request draw narrower).
double AverageWidthUnits(FT_Face face) {
    static const int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                     56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};
    double sum = 0;
    for (int i = 0; i < 27; ++i) {
        FT_ULong ch = i < 26 ? static_cast<FT_ULong>('a' + i) : ' ';
        FT_UInt idx = FT_Get_Char_Index(face, ch);
        FT_Fixed adv = 0;
        if (idx == 0 || FT_Get_Advance(face, idx, FT_LOAD_NO_SCALE, &adv) != 0) {
            sum = -1;
            break;
        }
        sum += static_cast<double>(adv) * kWeights[i];
    }
    if (sum > 0) return sum / 1000.0;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->xAvgCharWidth > 0) return os2->xAvgCharWidth;
    return face->units_per_EM / 2.0;
}

}  // namespace

// ---- MonoBitmap ----

bool MonoBitmap::Create(int32_t width, int32_t height) {
    m_bits.clear();
    m_width = m_height = m_stride = 0;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        static_cast<size_t>(StrideOf(width)) * static_cast<size_t>(height) > kMaxBitmapBytes)
        return false;
    m_width = width;
    m_height = height;
    m_stride = StrideOf(width);
    m_bits.assign(static_cast<size_t>(m_stride) * static_cast<size_t>(height), 0xFF);
    return true;
}

void MonoBitmap::Fill(uint8_t byte) {
    std::fill(m_bits.begin(), m_bits.end(), byte);
}

bool MonoBitmap::IsInk(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    size_t row = static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(m_stride);
    return (m_bits[row + static_cast<size_t>(x) / 8] & (0x80u >> (x % 8))) == 0;
}

void MonoBitmap::SetInk(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    size_t row = static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(m_stride);
    m_bits[row + static_cast<size_t>(x) / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
}

std::vector<uint8_t> MonoBitmap::TakeBits() {
    std::vector<uint8_t> out = std::move(m_bits);
    m_bits.clear();
    m_width = m_height = m_stride = 0;
    return out;
}

// ---- TextFont ----

struct TextFont::Impl {
    FontDesc desc;
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    // One library per font: FreeType objects are not shared between threads, and each drawing
    // thread (play, job, user interface) makes its own fonts.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int32_t ascent = 0;
    int32_t cell = 0;

    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // A glyph as drawn: its rounded advance and its one-bit picture (rows top-down, packed
    // like FreeType's, pitch >= 0), placed by its offsets from the pen and the baseline.
    struct Glyph {
        bool ok = false;
        int32_t advance = 0;
        int32_t left = 0, top = 0;
        uint32_t width = 0, rows = 0, pitch = 0;
        std::vector<uint8_t> bits;
    };
    // The glyphs this font has drawn: a text measured and then drawn, and the digits a date
    // repeats, go through the hinter once.
    mutable std::map<uint32_t, Glyph> glyphs;

    const Glyph& GlyphOf(uint32_t cp) const {
        auto it = glyphs.find(cp);
        if (it != glyphs.end()) return it->second;
        Glyph& gl = glyphs[cp];
        FT_UInt idx = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, idx, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return gl;
        FT_GlyphSlot g = face->glyph;
        if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(g, FT_RENDER_MODE_MONO) != 0)
            return gl;
        gl.ok = true;
        gl.advance = static_cast<int32_t>((g->advance.x + 32) >> 6);
        const FT_Bitmap& b = g->bitmap;
        if (b.pixel_mode == FT_PIXEL_MODE_MONO && b.buffer && b.rows > 0 && b.width > 0) {
            gl.left = g->bitmap_left;
            gl.top = g->bitmap_top;
            gl.width = b.width;
            gl.rows = b.rows;
            gl.pitch = (b.width + 7) / 8;
            gl.bits.resize(static_cast<size_t>(gl.pitch) * gl.rows);
            const size_t absPitch = static_cast<size_t>(b.pitch < 0 ? -b.pitch : b.pitch);
            for (unsigned int r = 0; r < b.rows; ++r) {
                // A negative pitch keeps the rows bottom-up from the buffer's start.
                const uint8_t* src = b.buffer + (b.pitch >= 0 ? r : b.rows - 1 - r) * absPitch;
                std::copy(src, src + gl.pitch,
                          gl.bits.begin() + static_cast<ptrdiff_t>(r * gl.pitch));
            }
        }
        return gl;
    }

    int32_t LineWidth(std::u16string_view line) const {
        int64_t w = 0;
        for (uint32_t cp : CodePoints(line)) {
            const Glyph& g = GlyphOf(cp);
            if (g.ok && g.advance > 0) w += g.advance;
        }
        return static_cast<int32_t>(std::min<int64_t>(w, kMaxBitmapSide));
    }
};

TextFont::TextFont() : m_impl(std::make_unique<Impl>()) {}
TextFont::~TextFont() = default;

std::unique_ptr<TextFont> TextFont::Create(const FontDesc& desc) {
    std::unique_ptr<TextFont> font(new TextFont());
    Impl& d = *font->m_impl;
    d.desc = desc;
    std::string family = desc.face.empty() ? std::string("Arial") : Utf8Of(desc.face);
    bool bold = desc.weight >= 550;
    bool italic = desc.italic != 0;
    d.bytes = FaceBytes(family, bold, italic, &d.path);
    if (!d.bytes) return nullptr;
    if (FT_Init_FreeType(&d.library) != 0) {
        d.library = nullptr;
        return nullptr;
    }
    if (FT_New_Memory_Face(d.library, d.bytes->data(), static_cast<FT_Long>(d.bytes->size()), 0,
                           &d.face) != 0) {
        d.face = nullptr;
        return nullptr;
    }
    if (!FT_IS_SCALABLE(d.face) || d.face->units_per_EM == 0) return nullptr;

    const double upem = d.face->units_per_EM;
    double winAscent = 0, winDescent = 0;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(d.face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    } else {
        winAscent = d.face->ascender;
        winDescent = -d.face->descender;
    }
    if (winAscent + winDescent <= 0) return nullptr;

    int32_t h = std::clamp(desc.height, -kMaxFontPixels, kMaxFontPixels);
    double yPpem;
    if (h > 0) {
        yPpem = h * upem / (winAscent + winDescent);
        d.ascent = static_cast<int32_t>(std::lround(winAscent * yPpem / upem));
        d.cell = h;
    } else {
        yPpem = h < 0 ? -h : kDefaultEm;
        d.ascent = static_cast<int32_t>(std::lround(winAscent * yPpem / upem));
        d.cell = d.ascent + static_cast<int32_t>(std::lround(winDescent * yPpem / upem));
    }
    int32_t w = std::min(std::abs(std::max(desc.width, -kMaxFontPixels)), kMaxFontPixels);
    double xPpem = w > 0 ? w * upem / AverageWidthUnits(d.face) : yPpem;
    auto to26_6 = [](double px) {
        return static_cast<FT_F26Dot6>(std::max<long>(64, std::lround(px * 64.0)));
    };
    if (FT_Set_Char_Size(d.face, to26_6(xPpem), to26_6(yPpem), 72, 72) != 0) return nullptr;
    return font;
}

const FontDesc& TextFont::Desc() const {
    return m_impl->desc;
}
const std::string& TextFont::FilePath() const {
    return m_impl->path;
}
int32_t TextFont::CellHeight() const {
    return m_impl->cell;
}
int32_t TextFont::Ascent() const {
    return m_impl->ascent;
}

TextExtent TextFont::Measure(std::u16string_view text) const {
    TextExtent e;
    auto lines = Lines(text);
    for (auto line : lines) e.width = std::max(e.width, m_impl->LineWidth(line));
    int64_t h = static_cast<int64_t>(m_impl->cell) * static_cast<int64_t>(lines.size());
    e.height = static_cast<int32_t>(std::min<int64_t>(h, kMaxBitmapSide));
    return e;
}

bool TextFont::Draw(std::u16string_view text, MonoBitmap& bitmap, int32_t x, int32_t y) const {
    const Impl& d = *m_impl;
    bool ok = true;
    int64_t top = y;
    for (auto line : Lines(text)) {
        int64_t pen = x;
        const int64_t baseline = top + d.ascent;
        for (uint32_t cp : CodePoints(line)) {
            const Impl::Glyph& g = d.GlyphOf(cp);
            if (!g.ok) {
                ok = false;
                continue;
            }
            const int64_t left = pen + g.left;
            const int64_t gtop = baseline - g.top;
            for (uint32_t r = 0; r < g.rows; ++r) {
                const int64_t py = gtop + r;
                if (py < 0 || py >= bitmap.Height()) continue;
                const uint8_t* src = g.bits.data() + static_cast<size_t>(r) * g.pitch;
                for (uint32_t c = 0; c < g.width; ++c) {
                    if ((src[c / 8] & (0x80u >> (c % 8))) == 0) continue;
                    const int64_t px = left + c;
                    if (px < 0 || px >= bitmap.Width()) continue;
                    bitmap.SetInk(static_cast<int32_t>(px), static_cast<int32_t>(py));
                }
            }
            pen += g.advance;
        }
        top += d.cell;
    }
    return ok;
}

// ---- TextContext ----

TextFont* TextContext::SelectFont(TextFont* font) {
    TextFont* old = m_font;
    m_font = font;
    return old;
}

TextExtent TextContext::Measure(std::u16string_view text) const {
    return m_font ? m_font->Measure(text) : TextExtent{};
}

bool TextContext::Draw(std::u16string_view text, MonoBitmap& bitmap, int32_t x, int32_t y) const {
    return m_font && m_font->Draw(text, bitmap, x, y);
}

}  // namespace kxp
