// A strict JSON reader, written apart from the program from RFC 8259: the
// whole text is one value between optional blanks (space, tab, line feed,
// carriage return); no trailing commas; numbers as the grammar has them;
// strings of UTF-8 without raw control characters, with only the escapes
// the grammar lists, and a \u surrogate only as half of a pair. An object
// with a key twice is refused as well, since no reader could tell which
// one is meant.
#ifndef FRONTLY_STRICT_JSON_H
#define FRONTLY_STRICT_JSON_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "utf8.h"

struct JsonValue {
    enum Kind { JSON_NULL, JSON_BOOLEAN, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT } kind = JSON_NULL;
    bool boolean = false;
    std::string text;               // a number as written, or a string's bytes as UTF-8
    std::vector<JsonValue> items;   // an array's elements, or an object's values
    std::vector<std::string> keys;  // an object's keys, one for each value
};

// Where the reader is in the text.
struct JsonCursor {
    const std::string& text;
    size_t at;
};

// Deeper than the list ever goes, and shallow enough for the stack.
#define JSON_DEPTH_LIMIT 64

inline int JsonPeek(const JsonCursor& in)
{
    return in.at < in.text.size() ? (unsigned char)in.text[in.at] : -1;
}

inline void JsonSkipBlanks(JsonCursor& in)
{
    while (JsonPeek(in) == ' ' || JsonPeek(in) == '\t' || JsonPeek(in) == '\n' || JsonPeek(in) == '\r')
        ++in.at;
}

inline bool JsonTake(JsonCursor& in, char c)
{
    if (JsonPeek(in) != (unsigned char)c)
        return false;
    ++in.at;
    return true;
}

inline bool JsonTakeWord(JsonCursor& in, const char* word)
{
    for (; *word; ++word) {
        if (!JsonTake(in, *word))
            return false;
    }
    return true;
}

inline bool JsonTakeDigits(JsonCursor& in)
{
    size_t start = in.at;
    while (JsonPeek(in) >= '0' && JsonPeek(in) <= '9')
        ++in.at;
    return in.at > start;
}

// number = [ minus ] int [ frac ] [ exp ]; int = zero / ( digit1-9 *DIGIT )
inline bool JsonReadNumber(JsonCursor& in, std::string* number)
{
    size_t start = in.at;
    JsonTake(in, '-');
    if (!JsonTake(in, '0')) {
        if (JsonPeek(in) < '1' || JsonPeek(in) > '9')
            return false;
        JsonTakeDigits(in);
    }
    if (JsonTake(in, '.') && !JsonTakeDigits(in))
        return false;
    if (JsonTake(in, 'e') || JsonTake(in, 'E')) {
        if (!JsonTake(in, '+'))
            JsonTake(in, '-');
        if (!JsonTakeDigits(in))
            return false;
    }
    number->assign(in.text, start, in.at - start);
    return true;
}

// Four hexadecimal digits, of either case.
inline bool JsonReadHex4(JsonCursor& in, uint32_t* unit)
{
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
        int c = JsonPeek(in);
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        *unit = *unit << 4 | digit;
        ++in.at;
    }
    return true;
}

// The escape after a backslash, appended to bytes as UTF-8.
inline bool JsonReadEscape(JsonCursor& in, std::string* bytes)
{
    int c = JsonPeek(in);
    ++in.at;
    const char* escapes = "\"\\/bfnrt";
    const char* meanings = "\"\\/\b\f\n\r\t";
    for (int i = 0; escapes[i]; ++i) {
        if (c == escapes[i]) {
            *bytes += meanings[i];
            return true;
        }
    }
    uint32_t unit;
    if (c != 'u' || !JsonReadHex4(in, &unit) || (unit >= 0xDC00 && unit <= 0xDFFF))
        return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low;
        if (!JsonTakeWord(in, "\\u") || !JsonReadHex4(in, &low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    *bytes += EncodeUtf8(unit);
    return true;
}

inline bool JsonReadString(JsonCursor& in, std::string* bytes)
{
    if (!JsonTake(in, '"'))
        return false;
    bytes->clear();
    for (;;) {
        int c = JsonPeek(in);
        if (c < 0x20)
            return false;
        ++in.at;
        if (c == '"')
            return true;
        if (c == '\\') {
            if (!JsonReadEscape(in, bytes))
                return false;
            continue;
        }
        --in.at;
        // A run of plain ASCII at once, so that megabyte titles read quickly.
        size_t run = in.at;
        while (run < in.text.size() && in.text[run] >= 0x20 && in.text[run] < 0x7F && in.text[run] != '"' &&
               in.text[run] != '\\')
            ++run;
        if (run > in.at) {
            bytes->append(in.text, in.at, run - in.at);
            in.at = run;
            continue;
        }
        uint32_t codePoint;
        size_t length = DecodeUtf8(in.text, in.at, &codePoint);
        if (!length)
            return false;
        bytes->append(in.text, in.at, length);
        in.at += length;
    }
}

inline bool JsonReadValue(JsonCursor& in, JsonValue* value, int depth);

inline bool JsonReadArray(JsonCursor& in, JsonValue* value, int depth)
{
    value->kind = JsonValue::JSON_ARRAY;
    JsonTake(in, '[');
    JsonSkipBlanks(in);
    if (JsonTake(in, ']'))
        return true;
    for (;;) {
        value->items.emplace_back();
        if (!JsonReadValue(in, &value->items.back(), depth + 1))
            return false;
        JsonSkipBlanks(in);
        if (JsonTake(in, ']'))
            return true;
        if (!JsonTake(in, ','))
            return false;
        JsonSkipBlanks(in);
    }
}

inline bool JsonReadObject(JsonCursor& in, JsonValue* value, int depth)
{
    value->kind = JsonValue::JSON_OBJECT;
    JsonTake(in, '{');
    JsonSkipBlanks(in);
    if (JsonTake(in, '}'))
        return true;
    for (;;) {
        std::string key;
        if (!JsonReadString(in, &key))
            return false;
        for (const std::string& seen : value->keys) {
            if (seen == key)
                return false;
        }
        value->keys.push_back(key);
        JsonSkipBlanks(in);
        if (!JsonTake(in, ':'))
            return false;
        JsonSkipBlanks(in);
        value->items.emplace_back();
        if (!JsonReadValue(in, &value->items.back(), depth + 1))
            return false;
        JsonSkipBlanks(in);
        if (JsonTake(in, '}'))
            return true;
        if (!JsonTake(in, ','))
            return false;
        JsonSkipBlanks(in);
    }
}

inline bool JsonReadValue(JsonCursor& in, JsonValue* value, int depth)
{
    if (depth > JSON_DEPTH_LIMIT)
        return false;
    int c = JsonPeek(in);
    if (c == '{')
        return JsonReadObject(in, value, depth);
    if (c == '[')
        return JsonReadArray(in, value, depth);
    if (c == '"') {
        value->kind = JsonValue::JSON_STRING;
        return JsonReadString(in, &value->text);
    }
    if (c == 't' || c == 'f') {
        value->kind = JsonValue::JSON_BOOLEAN;
        value->boolean = c == 't';
        return JsonTakeWord(in, c == 't' ? "true" : "false");
    }
    if (c == 'n') {
        value->kind = JsonValue::JSON_NULL;
        return JsonTakeWord(in, "null");
    }
    value->kind = JsonValue::JSON_NUMBER;
    return JsonReadNumber(in, &value->text);
}

// Reads the whole text as one value; false when it is not valid JSON.
inline bool ReadJsonText(const std::string& text, JsonValue* value)
{
    JsonCursor in{text, 0};
    JsonSkipBlanks(in);
    if (!JsonReadValue(in, value, 0))
        return false;
    JsonSkipBlanks(in);
    return in.at == text.size();
}

#endif
