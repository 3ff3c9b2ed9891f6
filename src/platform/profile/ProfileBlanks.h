// The blanks of a settings file: what the reader trims around names and values, and what
// the writer must skip when it checks that a name reads back as written. One definition,
// so the writer can never let through a name the reader sees differently.
#pragma once

#include <string_view>

inline bool IsProfileBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string_view TrimProfileBlanks(std::string_view text) {
    while (!text.empty() && IsProfileBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsProfileBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}
