/*
 * Lays out the fixed 148-byte payload: a 4-byte list type, then two entries that each take 4 bytes
 * of code, 4 of size and 64 of text (4 + 72 + 72). The array starts zeroed, so shorter texts are
 * padded with zeros.
 */
#include "pipeline/InfoList.h"

#include "resources/Endpoints.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t EntrySize = 64;

void PutFourCC(BYTE* at, const char* code) {
    std::memcpy(at, code, 4);
}

// Low byte first whatever the host's byte order: 64 is stored as 40 00 00 00 in hex.
void PutSize(BYTE* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

void PutText(BYTE* at, const std::string& text) {
    // Room for the terminating zero, which the zeroed payload already holds.
    std::memcpy(at, text.data(), std::min(text.size(), EntrySize - 1));
}

} // namespace

std::string InfoListCopyright(int year) {
    std::string text = "Copyright (c) " + std::to_string(year) + " " + SupportAddress;
    if (text.size() > EntrySize - 1) {
        text.resize(EntrySize - 1);
    }
    return text;
}

InfoListPayload MakeInfoList(int year) {
    InfoListPayload payload{};
    PutFourCC(&payload[0], "INFO");
    PutFourCC(&payload[4], "ICOP");
    PutSize(&payload[8], EntrySize);
    PutText(&payload[12], InfoListCopyright(year));
    PutFourCC(&payload[76], "ISBJ");
    PutSize(&payload[80], EntrySize);
    PutText(&payload[84], "Kinoloom");
    return payload;
}
