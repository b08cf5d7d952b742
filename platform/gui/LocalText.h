// Texts that arrive as bytes (the settings file, folder names) and are shown
// and edited as QString, then go back out as bytes.
//
// Qt 6 takes the system's 8-bit text to be UTF-8 on this platform, and turns
// every byte that is not part of a UTF-8 sequence into U+FFFD: a folder name
// written in another code page (a settings file brought from elsewhere)
// would come back changed. These conversions are UTF-8 too, but carry each
// such byte as the lone surrogate U+DC80 to U+DCFF, so any byte string comes
// back exactly as it was.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

// The bytes as UTF-8; every byte outside a valid UTF-8 sequence (stray
// continuation bytes, overlong forms, encoded surrogates, values above
// U+10FFFF, cut sequences) becomes U+DC00 + byte.
QString fromLocalBytes(std::string_view bytes);

// The inverse: UTF-8, each lone U+DC80 to U+DCFF back to its byte. Other
// lone surrogates, which no decoding produces, become U+FFFD.
std::string toLocalBytes(const QString &text);

}  // namespace platform
