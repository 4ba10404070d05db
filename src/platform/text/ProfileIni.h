#pragma once
// Private-profile (INI) files with the Windows semantics that the settings file has always had:
//  - section and key names match without regard to case; blanks around names and values are
//    ignored; a value in matching single or double quotes reads without them;
//  - the first section of a name and the first key of a name in it count; lines starting with
//    ';' are comments;
//  - values are plain text: nothing is escaped, a backslash is a backslash;
//  - a write changes only the line of its key (or adds the key at the end of its section, or the
//    section at the end of the file); every other byte of the file stays as it was written, and a
//    write of the value the key already holds leaves the file untouched.
// Files are UTF-8 (a leading byte-order mark is kept). A write replaces the file in one step, so
// a failed or interrupted write never leaves half a file.
#include <cstdint>
#include <string>
#include <string_view>

namespace kxp {

// The value of section/key, or def (without its trailing blanks) when the file, the section or
// the key is missing; at most size - 1 characters, as a caller's buffer of size characters holds.
std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view def, const std::string& path,
                                       size_t size = 260);

// The value as a decimal number (leading blanks and a sign allowed, reading stops at the first
// non-digit, no number -> 0); def when the key is missing or empty.
int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int def,
                         const std::string& path);

// Writes section/key = value, creating the file, the section or the key as needed. False when the
// file cannot be written, and for names or values that would change the file's structure (line
// breaks anywhere, ']' in a section name, '=' in a key, an empty name).
bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, const std::string& path);

// The decimal conversion used for profile numbers: " -12abc" -> -12, "abc" -> 0.
long long ParseProfileNumber(std::u16string_view text);

}  // namespace kxp
