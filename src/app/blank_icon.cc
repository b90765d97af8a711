#include "app/blank_icon.h"

#include <cstddef>

namespace nivar {

namespace {

// ICO layout: 6-byte header, one 16-byte directory entry, then the image: a
// 40-byte bitmap header, 256 palette entries of 4 bytes, 16x16 pixels of one
// byte and a 1-bit transparency mask of 16 rows padded to 4 bytes.
constexpr std::size_t kIconHeader = 6, kIconEntry = 16, kBitmapHeader = 40, kPalette = 256 * 4,
                      kPixels = 16 * 16, kMask = 16 * 4;

void Put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& s, std::size_t at, unsigned v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}

}  // namespace

std::string BlankIcon() {
  const std::size_t image = kBitmapHeader + kPalette + kPixels + kMask;
  std::string ico(kIconHeader + kIconEntry + image, '\0');
  Put16(ico, 2, 1);  // type: icon
  Put16(ico, 4, 1);  // one image
  std::size_t e = kIconHeader;
  ico[e] = 16;      // width
  ico[e + 1] = 16;  // height
  // colour count 0 (256), reserved 0
  Put16(ico, e + 4, 1);  // planes
  Put16(ico, e + 6, 8);  // bits per pixel
  Put32(ico, e + 8, static_cast<unsigned>(image));
  Put32(ico, e + 12, static_cast<unsigned>(kIconHeader + kIconEntry));
  std::size_t b = kIconHeader + kIconEntry;
  Put32(ico, b, kBitmapHeader);
  Put32(ico, b + 4, 16);
  Put32(ico, b + 8, 32);  // XOR image and mask stacked
  Put16(ico, b + 12, 1);
  Put16(ico, b + 14, 8);
  Put32(ico, b + 20, static_cast<unsigned>(kPixels + kMask));
  // Palette and pixels stay zero (black); every mask bit is set (transparent).
  for (std::size_t i = ico.size() - kMask; i < ico.size(); ++i) ico[i] = static_cast<char>(0xFF);
  return ico;
}

}  // namespace nivar
