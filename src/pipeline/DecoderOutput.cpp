/*
 * Appended bytes fill a buffer up to the limit; later ones are only counted, for Text() to report.
 */
#include "pipeline/DecoderOutput.h"

void DecoderOutput::Append(const char* bytes, size_t length) {
    const size_t room = kept_.size() < limit_ ? limit_ - kept_.size() : 0;
    const size_t taken = length < room ? length : room;
    kept_.append(bytes, taken);
    // With limit 10 and 8 kept, appending 5 takes 2 and cuts 3.
    cut_ += length - taken;
}

std::string DecoderOutput::Text() const {
    if (cut_ == 0) {
        return kept_;
    }
    // The note goes on a copy, so it never uses up room.
    std::string text = kept_;
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += "[" + std::to_string(cut_) + " more bytes of decoder output cut]\n";
    return text;
}
