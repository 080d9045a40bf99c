// A fuzz input read as fields separated by NUL bytes: there is always at
// least one, empty when the input is.
#ifndef FRONTLY_FIELDS_H
#define FRONTLY_FIELDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

inline std::vector<std::string> SplitFields(const uint8_t* data, size_t size)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += char(data[i]);
    }
    return fields;
}

#endif
