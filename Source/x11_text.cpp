// The texts of X11 window properties decoded to UTF-8: Latin-1, compound
// text with its character sets, and UTF-8 copied as it is. Titles are
// written by strangers: every byte sequence must decode to a bounded text.
#include <iconv.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "x11_text.h"

// A character set of compound text, and how many bytes make a character:
// a null name is ASCII on the left half and Latin-1 on the right.
struct CharacterSet {
    const char* name;  // as iconv knows it
    int width;
};

// The sets that compound text designates by the final byte of its escape
// sequence: ISO 8859 right halves ("ESC - F"), and the Chinese, Japanese and
// Korean two-byte sets ("ESC $ ( F", "ESC $ ) F"), converted as their EUC
// forms, which are the same bytes with the high bit set.
static CharacterSet FindCharacterSet(const char* intermediates, size_t count, uint8_t final)
{
    static const struct {
        const char* intermediates;
        uint8_t final;
        CharacterSet set;
    } SETS[] = {
        {"(", 'B', {NULL, 1}},           {"(", 'J', {NULL, 1}},           {"-", 'A', {NULL, 1}},
        {"-", 'B', {"ISO-8859-2", 1}},   {"-", 'C', {"ISO-8859-3", 1}},   {"-", 'D', {"ISO-8859-4", 1}},
        {"-", 'F', {"ISO-8859-7", 1}},   {"-", 'G', {"ISO-8859-6", 1}},   {"-", 'H', {"ISO-8859-8", 1}},
        {"-", 'L', {"ISO-8859-5", 1}},   {"-", 'M', {"ISO-8859-9", 1}},   {"-", 'T', {"TIS-620", 1}},
        {"-", 'V', {"ISO-8859-10", 1}},  {"-", 'Y', {"ISO-8859-13", 1}},  {"-", '_', {"ISO-8859-14", 1}},
        {"-", 'b', {"ISO-8859-15", 1}},  {"-", 'f', {"ISO-8859-16", 1}},  {")", 'I', {"SHIFT_JIS", 1}},
        {"$(", 'A', {"EUC-CN", 2}},      {"$(", 'B', {"EUC-JP", 2}},      {"$(", 'C', {"EUC-KR", 2}},
        {"$)", 'A', {"EUC-CN", 2}},      {"$)", 'B', {"EUC-JP", 2}},      {"$)", 'C', {"EUC-KR", 2}},
    };
    for (const auto& entry : SETS) {
        if (entry.final == final && strlen(entry.intermediates) == count && !memcmp(entry.intermediates, intermediates, count))
            return entry.set;
    }
    return {NULL, 0};
}

// Converts one character to UTF-8 through iconv, at out[*n]; false when it
// does not convert or does not fit in size - 1 bytes.
static bool AppendConverted(const char* name, const uint8_t* character, size_t length, char* out, int* n, int size)
{
    static const char* g_converterName;
    static iconv_t g_converter = (iconv_t)-1;
    if (g_converterName != name) {
        if (g_converter != (iconv_t)-1)
            iconv_close(g_converter);
        g_converter = iconv_open("UTF-8", name);
        g_converterName = name;
    }
    if (g_converter == (iconv_t)-1)
        return false;
    char* input = reinterpret_cast<char*>(const_cast<uint8_t*>(character));
    char* output = out + *n;
    size_t inputLeft = length;
    size_t outputLeft = size_t(size - 1 - *n);
    if (iconv(g_converter, &input, &inputLeft, &output, &outputLeft) == (size_t)-1 || inputLeft) {
        iconv(g_converter, NULL, NULL, NULL, NULL);
        return false;
    }
    *n = int(output - out);
    return true;
}

int DecodeText(char* out, int size, const uint8_t* text, int length, TextKind kind, int format)
{
    if (format != 8)
        length = 0;
    bool compound = kind == TEXT_COMPOUND;
    bool utf8 = kind == TEXT_UTF8;
    CharacterSet left = {NULL, 1}, right = {NULL, 1};
    int n = 0;
    for (int i = 0; i < length; ++i) {
        uint8_t c = text[i];
        if (compound && c == 0x1B) {
            int j = i + 1;
            while (j < length && text[j] >= 0x20 && text[j] <= 0x2F)
                ++j;
            if (j >= length)
                break;
            const char* intermediates = reinterpret_cast<const char*>(text + i + 1);
            size_t count = size_t(j - i - 1);
            if (count == 1 && intermediates[0] == '%' && (text[j] == 'G' || text[j] == '@')) {
                utf8 = text[j] == 'G';
            } else {
                CharacterSet set = FindCharacterSet(intermediates, count, text[j]);
                if (!set.width || utf8)
                    break;
                (intermediates[count - 1] == '(' ? left : right) = set;
            }
            i = j;
            continue;
        }

        // Controls, the space and DEL belong to no character set.
        CharacterSet set = c < 0x80 ? left : right;
        if (utf8 || (c < 0x80 && !set.name) || c <= 0x20 || c == 0x7F) {
            if (n + 1 > size - 1)
                break;
            out[n++] = char(c);
        } else if (!set.name) {
            if (n + 2 > size - 1)
                break;
            out[n++] = char(0xC0 | (c >> 6));
            out[n++] = char(0x80 | (c & 0x3F));
        } else {
            if ((c >= 0x80 && c < 0xA0) || i + set.width > length)
                break;
            uint8_t character[2] = {uint8_t(c | 0x80), uint8_t(set.width == 2 ? text[i + 1] | 0x80 : 0)};
            if (!AppendConverted(set.name, character, size_t(set.width), out, &n, size))
                break;
            i += set.width - 1;
        }
    }
    out[n] = '\0';
    return n;
}

// Latin-1 and compound text grow by at most three bytes for one in their
// conversion: past INT_MAX / 3 bytes, more than an int holds.
int DecodedLength(const uint8_t* bytes, int length, TextKind kind, int format)
{
    if (format != 8)
        return 0;
    if (kind == TEXT_UTF8)
        return length;
    if (length > (INT_MAX - 1) / 3)
        return -1;
    char* converted = static_cast<char*>(malloc(3 * size_t(length) + 1));
    if (!converted)
        return -1;
    length = DecodeText(converted, 3 * length + 1, bytes, length, kind, format);
    free(converted);
    return length;
}
