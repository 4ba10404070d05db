#pragma once
// The card password digest: 32 lower-case hexadecimal characters of MD5, the form the card's
// settings sector stores.
#include <string>

class Cmd5Capi {
public:
    virtual ~Cmd5Capi() = default;

    // MD5 of the text's 8-bit form. Characters map to one byte each (Latin-1, what the camera's
    // home platform's default conversion gives); a text with characters above U+00FF has no
    // 8-bit form, and the result is then an error text that never equals a stored digest.
    const std::u16string& HashAnsi(const std::u16string& text);
    // The older second form: MD5 of the first N bytes of the UTF-16LE text, N its length in
    // characters (so "abc" hashes 'a', 0, 'b').
    const std::u16string& HashWide(const std::u16string& text);
    const std::u16string& Result() const { return m_result; }

    // True for a result that is a digest (32 lower-case hex characters), not an error text.
    static bool IsDigest(const std::u16string& text);

private:
    void Hash(const void* data, size_t count);

    std::u16string m_result;
};
