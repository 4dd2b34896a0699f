/*
 * Checks the icon files in the folder named by QINGSUN_TEST_ICONS_DIR by reading their binary
 * headers. Each PNG's width and height must match its file name. The Windows icon must hold six
 * PNG images, each of the side its directory entry claims.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, which pngSize reports as 0 x 0, so the test
// fails and names the file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Most significant byte first: bytes 00 00 01 00 give 256.
std::uint32_t bigEndian(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}
// Least significant byte first, built from the last byte down: with bytes = 2, bytes 20 00 give
// 32.
std::uint32_t littleEndian(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | std::uint8_t(s[at + i]);
  return v;
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Width and height of a PNG image, or 0 x 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& data) {
  // The 24-byte minimum covers the signature, the first chunk's length and type, and the width and
  // height read at offsets 16 and 20.
  if (data.size() < 24 || data.compare(0, 8, kPngSignature) != 0 || data.compare(12, 4, "IHDR") != 0) return {0, 0};
  return {bigEndian(data, 16), bigEndian(data, 20)};
}

TEST(Icons, PngFilesOfTheirNamedSizes) {
  const fs::path dir = QINGSUN_TEST_ICONS_DIR;
  // The @2x file must be twice its named size, 256 pixels a side.
  const std::pair<const char*, std::uint32_t> files[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& [name, side] : files) {
    const auto size = pngSize(readFile(dir / name));
    EXPECT_EQ(size, std::make_pair(side, side)) << name;
  }
}

TEST(Icons, WindowsIconCarriesSixImages) {
  const std::string ico = readFile(fs::path(QINGSUN_TEST_ICONS_DIR) / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(littleEndian(ico, 0, 2), 0u);
  EXPECT_EQ(littleEndian(ico, 2, 2), 1u);  // an icon, not a cursor
  const std::uint32_t count = littleEndian(ico, 4, 2);
  ASSERT_EQ(count, 6u);
  std::vector<std::uint32_t> sides;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries of 16 bytes follow the 6-byte header; the third entry starts at 6 + 32 = 38.
    const std::size_t entry = 6 + 16 * i;
    ASSERT_LE(entry + 16, ico.size());
    // A width byte of 0 stands for 256 in the icon format.
    const std::uint32_t side = std::uint8_t(ico[entry]) == 0 ? 256 : std::uint8_t(ico[entry]);
    const std::uint32_t length = littleEndian(ico, entry + 8, 4);
    const std::uint32_t offset = littleEndian(ico, entry + 12, 4);
    // Widened to size_t so a large offset plus length cannot wrap in 32 bits before the
    // comparison.
    ASSERT_LE(std::size_t(offset) + length, ico.size()) << i;
    EXPECT_EQ(pngSize(ico.substr(offset, length)), std::make_pair(side, side)) << i;
    sides.push_back(side);
  }
  EXPECT_EQ(sides, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
