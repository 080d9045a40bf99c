// UTF-8 as its definition gives it, written apart from the program: a lead
// byte says how many continuation bytes follow, and their bits make a code
// point that must be in its shortest form, not a surrogate, and at most
// U+10FFFF.
#ifndef FRONTLY_UTF8_H
#define FRONTLY_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Decodes the character that starts at text[at] into *codePoint; returns
// its length in bytes, or 0 when the bytes there are not one.
inline size_t DecodeUtf8(const std::string& text, size_t at, uint32_t* codePoint)
{
    unsigned char lead = (unsigned char)text[at];
    size_t length;
    uint32_t value, least;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char c = (unsigned char)text[at + k];
        if ((c & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (c & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

inline std::string EncodeUtf8(uint32_t codePoint)
{
    std::string bytes;
    if (codePoint < 0x80) {
        bytes += char(codePoint);
    } else if (codePoint < 0x800) {
        bytes += char(0xC0 | codePoint >> 6);
        bytes += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        bytes += char(0xE0 | codePoint >> 12);
        bytes += char(0x80 | (codePoint >> 6 & 0x3F));
        bytes += char(0x80 | (codePoint & 0x3F));
    } else {
        bytes += char(0xF0 | codePoint >> 18);
        bytes += char(0x80 | (codePoint >> 12 & 0x3F));
        bytes += char(0x80 | (codePoint >> 6 & 0x3F));
        bytes += char(0x80 | (codePoint & 0x3F));
    }
    return bytes;
}

// The text with each byte that is not part of a well-formed character
// replaced by U+FFFD. A continuation byte belongs only to the lead before
// it, so reading from the left finds every character there is.
inline std::string WithReplacements(const std::string& text)
{
    std::string valid;
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint;
        size_t length = DecodeUtf8(text, at, &codePoint);
        if (length) {
            valid.append(text, at, length);
            at += length;
        } else {
            valid += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return valid;
}

#endif
