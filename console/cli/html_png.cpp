/*
 * Packs palette indexes into a four-bit PNG and turns bytes into base64 text. indexedPng lays out
 * the rows, deflates them in one call and then writes the signature and the chunks, each framed by
 * chunk() with the help of put32(). The caller's string is not touched until compression has
 * succeeded.
 */
#include "console/cli/html_png.h"

#include <zlib.h>

namespace cli {

namespace {

// Most significant byte first, as PNG stores its numbers: 730 becomes 00 00 02 DA.
void put32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length counts the body alone, while the CRC covers the four type letters and the body; hence
// the joined string.
void chunk(std::string* png, const char* type, const std::string& body) {
  put32(png, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(type, 4) + body;
  png->append(typed);
  put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

bool indexedPng(const std::vector<uint8_t>& pixels, size_t width, size_t height, const std::vector<uint32_t>& palette,
                std::string* png) {
  // An index has four bits, so more than 16 colours cannot be addressed. Pixels beyond width *
  // height are allowed and ignored.
  if (width == 0 || height == 0 || palette.empty() || palette.size() > 16 || pixels.size() < width * height ||
      width > UINT32_MAX || height > UINT32_MAX) {
    return false;
  }
  // Four bits a pixel; each row led by its filter (none).
  const size_t rowBytes = (width + 1) / 2;
  // The zero fill already supplies each row's filter byte and the unused half byte of an odd
  // width: 5 pixels take 3 bytes, 4 with the filter.
  std::string raw(height * (rowBytes + 1), '\0');
  for (size_t y = 0; y < height; ++y) {
    char* row = &raw[y * (rowBytes + 1) + 1];
    for (size_t x = 0; x < width; ++x) {
      const uint8_t v = static_cast<uint8_t>(pixels[y * width + x] & 15);
      // The left pixel of a pair goes in the high half: indexes 5 and 2 give 0x52.
      row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 == 0 ? v << 4 : v));
    }
  }
  // Huffman codes alone: the pictures' pixels seldom repeat in runs, and
  // the codes of their few colours are what shrinks them.
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_HUFFMAN_ONLY) != Z_OK) return false;
  // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
  std::string packed(deflateBound(&z, static_cast<uLong>(raw.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  const int done = deflate(&z, Z_FINISH);
  // The size is read before deflateEnd releases the stream.
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) return false;
  png->assign("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(&header, static_cast<uint32_t>(width));
  put32(&header, static_cast<uint32_t>(height));
  // The length is given because the zero bytes would end a plain C string.
  header += std::string("\x04\x03\x00\x00\x00", 5);  // 4 bits, indexed colour, deflate, no filter choice, no interlace
  chunk(png, "IHDR", header);
  std::string colours;
  for (uint32_t c : palette) {
    colours.push_back(static_cast<char>(c >> 16 & 0xff));
    colours.push_back(static_cast<char>(c >> 8 & 0xff));
    colours.push_back(static_cast<char>(c & 0xff));
  }
  chunk(png, "PLTE", colours);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return true;
}

std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Bytes go through uint8_t so that one above 127 is not sign-extended over its neighbours.
    // "Man" is 0x4D616E, cut into 19, 22, 5 and 46: "TWFu".
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[v >> shift & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    // One or two bytes are left over, the missing ones taken as zero and marked by padding: "M"
    // gives "TQ==", "Ma" gives "TWE=".
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | (two ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += two ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace cli
