// The texts of the Wayland test helpers' lines: hex, so that any bytes but
// NUL pass, and "-" for an empty text.
#ifndef FRONTLY_TESTS_HEX_H
#define FRONTLY_TESTS_HEX_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Decodes hex text into a heap string.
static inline char* Unhex(const char* hex)
{
    size_t length = strlen(hex) / 2;
    char* text = static_cast<char*>(calloc(length + 1, 1));
    for (size_t i = 0; i < length; ++i) {
        unsigned value;
        sscanf(hex + 2 * i, "%2x", &value);
        text[i] = (char)value;
    }
    return text;
}

// Prints a space and the text in hex, or " -" when it is empty or null.
static inline void PrintHex(const char* text)
{
    if (!text || !*text)
        fputs(" -", stdout);
    else
        fputc(' ', stdout);
    for (const char* c = text; c && *c; ++c)
        printf("%02x", (unsigned char)*c);
}

#endif
