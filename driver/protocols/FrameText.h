// Small readings of frame text the protocols share.
#pragma once

#include <string_view>

namespace z38driver {

inline constexpr char SOH = 0x01;
inline constexpr char EOT = 0x04;
inline constexpr char ACK = 0x06;
inline constexpr char LF = 0x0A;
inline constexpr char CR = 0x0D;
inline constexpr char DC1 = 0x11;
inline constexpr char NAK = 0x15;

inline bool isPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

// The position of the first byte that is not printable ASCII, or npos.
inline std::size_t firstUnprintable(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!isPrintable(text[i]))
            return i;
    return std::string_view::npos;
}

// A status character whose high nibble is 0x3 ('0' to '?'): its low four
// bits are the flags.
inline bool isStatusCharacter(char c) { return (static_cast<unsigned char>(c) & 0xF0) == 0x30; }
inline unsigned flagsOf(char c) { return static_cast<unsigned char>(c) & 0x0F; }

// How many bytes come before the first of `starts` (all of them when none
// has come): the noise before a reply that begins with one of them.
inline std::size_t noiseBefore(std::string_view received, std::string_view starts)
{
    const std::size_t start = received.find_first_of(starts);
    return start == std::string_view::npos ? received.size() : start;
}

}  // namespace z38driver
