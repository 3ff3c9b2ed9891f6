/*
 * Turns the text of a video size into two checked numbers and writes such numbers back as text.
 * The test for a usable setting goes through the parser itself, so the two cannot disagree.
 */
#include "settings/VideoSize.h"

#include "settings/SettingsTable.h"

#include <cctype>

namespace {

// A side of 1 to 5 digits in range; anything else (signs, blanks, exponents) is not one.
std::optional<int> parsedSide(const std::string& digits) {
    // At most five digits pass, so the sum below stays under 100000 and cannot overflow before the
    // range is checked.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    int side = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        side = side * 10 + (c - '0');
    }
    if (side < SmallestVideoSide || side > LargestVideoSide) {
        return std::nullopt;
    }
    return side;
}

} // namespace

std::optional<VideoSizeRequest> ParseVideoSize(const std::string& text) {
    const size_t cross = text.find_first_of("xX");
    const auto width = parsedSide(text.substr(0, cross));
    if (!width) {
        return std::nullopt;
    }
    // Without a cross, the substr above took the whole text as the width. "1920x" does have one,
    // and its empty height is refused.
    if (cross == std::string::npos) {
        return VideoSizeRequest{*width, 0};
    }
    const auto height = parsedSide(text.substr(cross + 1));
    if (!height) {
        return std::nullopt;
    }
    return VideoSizeRequest{*width, *height};
}

bool VideoSizeTextWorks(const std::string& text) {
    return text.empty() || ParseVideoSize(text).has_value();
}

std::string VideoSizeText(const VideoSizeRequest& size) {
    return std::to_string(size.width) +
           (size.height > 0 ? "x" + std::to_string(size.height) : std::string());
}
