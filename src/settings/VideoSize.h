// The video size a user asks for, as text ("1920x1080", or "1920" with the height following
// the first picture's shape) and as numbers.
#pragma once

#include <optional>
#include <string>

struct VideoSizeRequest {
    int width = 0;
    int height = 0; // 0: follows the first good picture's upright shape, rounded to even
};

// The size the text asks for: WIDTHxHEIGHT or WIDTH (an 'x' or 'X' between), digits only,
// each side from SmallestVideoSide to LargestVideoSide; nothing for any other text.
std::optional<VideoSizeRequest> ParseVideoSize(const std::string& text);

// Whether a stored or given VideoSize can be used: empty (the pictures' own size) or a size
// ParseVideoSize takes.
bool VideoSizeTextWorks(const std::string& text);

// "1920x1080", or "1920" when the height follows.
std::string VideoSizeText(const VideoSizeRequest& size);
