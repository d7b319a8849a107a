// Base64 for mail bodies: 76-column lines (57 input bytes each), every line ended by CRLF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mail {

// Bytes base64MimeEncode writes for `size` input bytes (0 for none).
std::size_t base64MimeEncodedSize(std::size_t size);

// Encodes `size` bytes into `out`, which holds base64MimeEncodedSize(size) bytes; returns the
// count written.
std::size_t base64MimeEncode(std::uint8_t const* in, std::size_t size, char* out);

} // namespace mail
