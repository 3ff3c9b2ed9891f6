// The one reading of a decimal whole number in text: blanks, an optional sign, digits.
// The settings file reads the number at the start of a value, the dialogs and the command
// line a text that is a whole number and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct DecimalScan {
    bool negative = false;
    uint64_t wrapped = 0;    // the digits' value modulo 2^64
    bool overflowed = false; // the digits' value does not fit 63 bits
    size_t digits = 0;       // how many digits were read
    size_t end = 0;          // where the reading stopped
};

// Reads blanks (space and tab), then an optional '+' or '-', then digits, from the start.
DecimalScan ScanDecimal(std::string_view text);

// The text as one whole number (leading blanks allowed, nothing after the digits), or
// nothing. A number too large for 63 bits reads as the largest (or smallest) one.
std::optional<long long> ParseWholeNumber(std::string_view text);
