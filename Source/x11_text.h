// The texts of X11 window properties as UTF-8: what a property's type says
// of its bytes, given as a plain kind, so that the decoding runs on bytes
// alone, with no connection.
#ifndef FRONTLY_X11_TEXT_H
#define FRONTLY_X11_TEXT_H

#include <stdint.h>

// How a property's bytes are to be read.
enum TextKind {
    TEXT_UTF8,      // UTF8_STRING and any other type: copied as they are
    TEXT_LATIN1,    // STRING
    TEXT_COMPOUND,  // COMPOUND_TEXT
};

// Writes the text of length bytes into out as UTF-8, cut to size - 1 bytes
// and NUL-terminated (size at least 1); returns its length. A property of a
// format other than 8 holds no text. Compound text switches character sets
// with escape sequences, and its UTF-8 segments are copied; a set that
// frontly does not know, or a character that does not convert, ends the
// text there.
int DecodeText(char* out, int size, const uint8_t* bytes, int length, TextKind kind, int format);

// The length of the whole text in UTF-8, as DecodeText gives it with room
// enough; -1 when there is no memory to convert it.
int DecodedLength(const uint8_t* bytes, int length, TextKind kind, int format);

#endif
