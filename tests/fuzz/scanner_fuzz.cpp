// Fuzzes the command-line scanner: for any bytes, every position returned
// lies inside the string, every token is at most 8191 characters, always
// NUL-terminated, and a piece of the text it was read from. The text and
// the token buffer are heap blocks of exactly their size, so AddressSanitizer
// sees any read past the NUL or write past the buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "frontly.h"

static void Check(bool condition)
{
    if (!condition)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t length = strnlen((const char*)data, size);
    char* text = (char*)malloc(length + 1);
    memcpy(text, data, length);
    text[length] = '\0';
    char* token = (char*)malloc(ARG_BUFFER_SIZE);
    const char* end = text + length;

    const char* p = SkipProgramName(text);
    Check(p >= text && p <= end);

    // Read tokens to the end, as a run of options would.
    while (true) {
        const char* before = p;
        p = NextArg(before, token);
        Check(p >= before && p <= end);
        size_t tokenLength = strnlen(token, ARG_BUFFER_SIZE);
        Check(tokenLength < ARG_BUFFER_SIZE);
        Check(memmem(before, (size_t)(p - before), token, tokenLength) != nullptr || tokenLength == 0);
        if (p == before) {
            Check(*p == '\0' && tokenLength == 0);
            break;
        }
    }

    free(token);
    free(text);
    return 0;
}
