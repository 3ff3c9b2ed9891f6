/*
 * Formats in two passes, the first to measure the text and the second to write it.
 */
#include "resources/FormatText.h"

#include "resources/StringTable.h"

#include <cstdio>

std::string FormatTextV(const char* format, va_list arguments) {
    va_list again;
    // The measuring pass uses up `arguments`, so the writing pass needs its own copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    std::string text;
    // An empty result or a formatting error (negative length) leaves the text empty.
    if (length > 0) {
        // One extra byte for the terminating zero, cut off again below.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

std::string FormatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    return text;
}

std::string FormatStringId(unsigned id, ...) {
    const std::string format = LoadString(id);
    va_list arguments;
    va_start(arguments, id);
    std::string text = FormatTextV(format.c_str(), arguments);
    va_end(arguments);
    return text;
}
