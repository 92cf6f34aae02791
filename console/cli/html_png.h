// The heat maps' pictures: a small indexed-colour PNG, inlined in the page
// as a data: URI (base64), so that a cell costs a fraction of a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// A PNG of width x height pixels, pixels[y * width + x] an index into
// palette (0xRRGGBB, 16 colours at most); false where zlib fails.
bool indexedPng(const std::vector<uint8_t>& pixels, size_t width, size_t height, const std::vector<uint32_t>& palette,
                std::string* png);

// Bytes as base64 (RFC 4648, padded).
std::string base64(const std::string& bytes);

}  // namespace cli
