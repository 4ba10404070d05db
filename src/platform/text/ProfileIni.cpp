#include "platform/text/ProfileIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/text/TextConv.h"

namespace kxp {

namespace {

// Settings files are a few hundred bytes; anything far larger is not one of ours.
constexpr off_t kMaxFileSize = 4 << 20;

std::optional<std::string> ReadFile(const std::string& path) {
    // Non-blocking, so that a FIFO put where the file should be cannot hang the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, size_t(n));
        if (data.size() > size_t(kMaxFileSize)) break;
    }
    ::close(fd);
    return data;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// One line of the file as written: its text without the line end, and where it lies.
struct Line {
    size_t begin = 0;  // byte offsets into the file
    size_t end = 0;    // end of the text, before "\r\n" or "\n"
    std::u16string text;
};

struct Parsed {
    std::string data;
    size_t bom = 0;
    std::vector<Line> lines;
};

Parsed Parse(std::string data) {
    Parsed p;
    p.data = std::move(data);
    if (p.data.compare(0, 3, "\xEF\xBB\xBF") == 0) p.bom = 3;
    size_t pos = p.bom;
    while (pos < p.data.size()) {
        size_t nl = p.data.find('\n', pos);
        size_t stop = nl == std::string::npos ? p.data.size() : nl;
        size_t textEnd = stop > pos && p.data[stop - 1] == '\r' ? stop - 1 : stop;
        p.lines.push_back(
            {pos, textEnd, Utf8ToUtf16(std::string_view(p.data).substr(pos, textEnd - pos))});
        pos = nl == std::string::npos ? p.data.size() : nl + 1;
    }
    return p;
}

// "[name]" -> name; anything else -> nullopt.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != u'[') return std::nullopt;
    size_t close = line.find(u']');
    if (close == std::u16string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::u16string_view name;
    std::u16string_view value;  // trimmed, quotes still on
};

std::optional<KeyLine> KeyOf(std::u16string_view line) {
    std::u16string_view t = Trim(line);
    if (t.empty() || t.front() == u';' || t.front() == u'[') return std::nullopt;
    size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos) return KeyLine{t, {}};
    return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::u16string_view Unquote(std::u16string_view v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Where a section lies: the index of its header line and one past its last line.
struct SectionSpan {
    size_t header = 0;
    size_t end = 0;
};

std::optional<SectionSpan> FindSection(const Parsed& p, std::u16string_view section) {
    for (size_t i = 0; i < p.lines.size(); ++i) {
        auto name = SectionName(p.lines[i].text);
        if (!name || !SameName(*name, section)) continue;
        size_t j = i + 1;
        while (j < p.lines.size() && !SectionName(p.lines[j].text)) ++j;
        return SectionSpan{i, j};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const Parsed& p, const SectionSpan& s, std::u16string_view key) {
    for (size_t i = s.header + 1; i < s.end; ++i) {
        auto k = KeyOf(p.lines[i].text);
        if (k && SameName(k->name, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::u16string> Lookup(std::u16string_view section, std::u16string_view key,
                                     const std::string& path) {
    auto data = ReadFile(path);
    if (!data) return std::nullopt;
    Parsed p = Parse(std::move(*data));
    auto s = FindSection(p, section);
    if (!s) return std::nullopt;
    auto i = FindKey(p, *s, key);
    if (!i) return std::nullopt;
    return std::u16string(Unquote(KeyOf(p.lines[*i].text)->value));
}

bool HasLineBreak(std::u16string_view s) {
    return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

bool WriteWhole(const std::string& path, const std::string& data) {
    // Beside the file, so that the rename stays on one file system.
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(name.data(), path.c_str()) == 0;
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace

long long ParseProfileNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (v < (1LL << 40)) v = v * 10 + (text[i] - u'0');  // far past any 32-bit value
    }
    return negative ? -v : v;
}

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view def, const std::string& path,
                                       size_t size) {
    std::u16string out;
    if (auto v = Lookup(section, key, path)) {
        out = std::move(*v);
    } else {
        while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
        out = std::u16string(def);
    }
    if (size == 0) return {};
    if (out.size() > size - 1) out.resize(size - 1);
    return out;
}

int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int def,
                         const std::string& path) {
    auto v = Lookup(section, key, path);
    if (!v || v->empty()) return def;
    return int(uint32_t(uint64_t(ParseProfileNumber(*v))));
}

bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, const std::string& path) {
    section = Trim(section);
    key = Trim(key);
    // A line break would start a line of its own: a value taken from a folder name could then
    // plant keys or sections of its choosing.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || section.find(u']') != std::u16string_view::npos ||
        key.find(u'=') != std::u16string_view::npos || key.front() == u';' || key.front() == u'[')
        return false;

    std::string data;
    if (auto old = ReadFile(path)) {
        data = std::move(*old);
    } else if (::access(path.c_str(), F_OK) == 0) {
        return false;  // there, but not a file we can read: do not replace it
    }
    Parsed p = Parse(data);
    const std::string eol = data.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string keyLine = Utf16ToUtf8(key) + "=" + Utf16ToUtf8(value);
    std::string out;

    auto s = FindSection(p, section);
    if (!s) {
        out = data;
        if (!out.empty() && out.back() != '\n') out += eol;
        if (p.lines.size() > 0 && !Trim(p.lines.back().text).empty()) out += eol;
        out += "[" + Utf16ToUtf8(section) + "]" + eol + keyLine + eol;
    } else if (auto i = FindKey(p, *s, key)) {
        const Line& l = p.lines[*i];
        // A value that reads the same already (blanks and quotes aside): leave the file be.
        if (Unquote(KeyOf(l.text)->value) == Unquote(Trim(value))) return true;
        // The key keeps its spelling as written; only the value part changes.
        std::u16string_view written = Trim(l.text);
        std::string name = Utf16ToUtf8(Trim(written.substr(0, written.find(u'='))));
        out = data.substr(0, l.begin) + name + "=" + Utf16ToUtf8(value) + data.substr(l.end);
    } else {
        // After the section's last non-blank line, so blank lines between sections stay put.
        size_t last = s->header;
        for (size_t j = s->header + 1; j < s->end; ++j)
            if (!Trim(p.lines[j].text).empty()) last = j;
        const Line& l = p.lines[last];
        size_t after = l.end;
        if (after < data.size() && data[after] == '\r') ++after;
        if (after < data.size() && data[after] == '\n') {
            ++after;
            out = data.substr(0, after) + keyLine + eol + data.substr(after);
        } else {
            out = data.substr(0, after) + eol + keyLine + eol + data.substr(after);
        }
    }
    return WriteWhole(path, out);
}

}  // namespace kxp
