// nivar-make-icon: draws the wizard's desktop icon (a white "N" on an orange
// rounded square, the orange of the wizard's buttons) as PNG files of the
// sizes given. Run at build time so the icons follow this file and no binary
// image is kept in the tree; the output is the same bytes on every run.

#include <zlib.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kExitUsage = 2;
constexpr int kMaxSize = 1024;
// Samples per pixel side: edges get 8x8 coverage steps, smooth at 16 px too.
constexpr int kSamples = 8;

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kOrange{0xff, 0xa5, 0x00};  // Tk's "orange", as on the buttons
constexpr Rgb kWhite{0xff, 0xff, 0xff};

// The drawing, in units of the icon's side (0 to 1, y downwards).
constexpr double kMargin = 0.0625;
constexpr double kCorner = 0.18;
constexpr double kLetterLeft = 0.29, kLetterRight = 0.71;
constexpr double kLetterTop = 0.25, kLetterBottom = 0.75;
constexpr double kStroke = 0.11;

struct Point {
  double x, y;
};

bool InRoundedSquare(double x, double y) {
  const double lo = kMargin, hi = 1.0 - kMargin;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  // Distance into the corner region decides; elsewhere the square is full.
  const double cx = x < lo + kCorner ? lo + kCorner : x > hi - kCorner ? hi - kCorner : x;
  const double cy = y < lo + kCorner ? lo + kCorner : y > hi - kCorner ? hi - kCorner : y;
  const double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= kCorner * kCorner;
}

// Convex polygon, vertices in clockwise order on screen (y downwards).
bool InConvex(const std::array<Point, 4>& p, double x, double y) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point a = p[i], b = p[(i + 1) % p.size()];
    if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0) return false;
  }
  return true;
}

bool InLetter(double x, double y) {
  const bool in_height = y >= kLetterTop && y <= kLetterBottom;
  if (in_height && x >= kLetterLeft && x <= kLetterLeft + kStroke) return true;
  if (in_height && x >= kLetterRight - kStroke && x <= kLetterRight) return true;
  // The diagonal runs from the top of the left stem to the foot of the right.
  const std::array<Point, 4> diagonal{{{kLetterLeft, kLetterTop},
                                       {kLetterLeft + kStroke * 1.25, kLetterTop},
                                       {kLetterRight, kLetterBottom},
                                       {kLetterRight - kStroke * 1.25, kLetterBottom}}};
  return InConvex(diagonal, x, y);
}

// RGBA rows, each led by PNG filter byte 0 (none).
std::vector<std::uint8_t> Draw(int size) {
  std::vector<std::uint8_t> rows;
  const auto side = static_cast<std::size_t>(size);
  rows.reserve(side * (1 + 4 * side));
  for (int py = 0; py < size; ++py) {
    rows.push_back(0);
    for (int px = 0; px < size; ++px) {
      int shape = 0, letter = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / size;
          const double y = (py + (sy + 0.5) / kSamples) / size;
          if (!InRoundedSquare(x, y)) continue;
          ++shape;
          if (InLetter(x, y)) ++letter;
        }
      }
      // Colour is the mix of what the covered samples show; alpha the coverage.
      const int covered = shape == 0 ? 1 : shape;
      auto mix = [&](std::uint8_t o, std::uint8_t w) {
        return static_cast<std::uint8_t>((o * (shape - letter) + w * letter + covered / 2) /
                                         covered);
      };
      rows.push_back(mix(kOrange.r, kWhite.r));
      rows.push_back(mix(kOrange.g, kWhite.g));
      rows.push_back(mix(kOrange.b, kWhite.b));
      rows.push_back(static_cast<std::uint8_t>((255 * shape + kSamples * kSamples / 2) /
                                               (kSamples * kSamples)));
    }
  }
  return rows;
}

void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

bool Png(int size, std::string* png) {
  const std::vector<std::uint8_t> rows = Draw(size);
  uLongf packed_size = compressBound(rows.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, rows.data(), rows.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);

  std::string header;
  Put32(header, static_cast<std::uint32_t>(size));
  Put32(header, static_cast<std::uint32_t>(size));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no interlace

  *png = "\x89PNG\r\n\x1a\n";
  Chunk(*png, "IHDR", header);
  Chunk(*png, "IDAT", packed);
  Chunk(*png, "IEND", "");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: nivar-make-icon OUT_DIR SIZE...\n"
                 "Writes OUT_DIR/nivar-wizard-SIZE.png for each SIZE.\n";
    return kExitUsage;
  }
  const std::string dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    int size = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), size);
    if (ec != std::errc() || end != arg.data() + arg.size() || size < 1 || size > kMaxSize) {
      std::cerr << "nivar-make-icon: bad size \"" << argv[i] << "\"\n";
      return kExitUsage;
    }
    std::string png;
    if (!Png(size, &png)) {
      std::cerr << "nivar-make-icon: compression failed\n";
      return 1;
    }
    const std::string path = dir + "/nivar-wizard-" + arg + ".png";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
      std::cerr << "nivar-make-icon: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
