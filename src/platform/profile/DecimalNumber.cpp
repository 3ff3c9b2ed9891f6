/*
 * Scans once and leaves over-long numbers to the caller: the scan keeps the value modulo 2^64
 * beside an overflow flag, which ParseWholeNumber uses to clamp.
 */
#include "platform/profile/DecimalNumber.h"

#include <climits>

DecimalScan ScanDecimal(std::string_view text) {
    DecimalScan scan;
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        scan.negative = text[at] == '-';
        ++at;
    }
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // Tested before multiplying: after 922337203685477580 a 7 still fits LLONG_MAX and an 8
        // does not.
        if (scan.wrapped > (static_cast<uint64_t>(LLONG_MAX) - digit) / 10) {
            scan.overflowed = true;
        }
        // Unsigned arithmetic: an over-long number wraps instead of overflowing.
        scan.wrapped = scan.wrapped * 10u + digit;
        ++scan.digits;
    }
    scan.end = at;
    return scan;
}

std::optional<long long> ParseWholeNumber(std::string_view text) {
    const DecimalScan scan = ScanDecimal(text);
    if (scan.digits == 0 || scan.end != text.size()) {
        return std::nullopt;
    }
    if (scan.overflowed) {
        // -9223372036854775808 comes through here too, and LLONG_MIN is its exact value.
        return scan.negative ? LLONG_MIN : LLONG_MAX;
    }
    const auto value = static_cast<long long>(scan.wrapped);
    return scan.negative ? -value : value;
}
