// The rules' case folding, as the fuzz models state it apart from the
// program: only A-Z fold, every other byte compares as it stands.
#ifndef FRONTLY_FOLDING_H
#define FRONTLY_FOLDING_H

#include <string>

inline char Fold(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

inline bool SameFolded(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

#endif
