#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "numbers/format_number.h"
#include "off/off_reader.h"
#include "numbers/scan_number.h"
#include "support/float_bits.h"

namespace {

using namespace numbers;

// The float a decimal rounds to at once (correctly rounded, ties to even).
float direct_float(const std::string& text) {
  float value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct TextCase {
  const char* name;
  std::uint32_t bits;
  const char* text;
};

// Tricky values and what is written for them.
const TextCase text_cases[] = {
    {"Zero", 0x00000000, "0"},
    {"NegativeZero", 0x80000000, "-0"},
    {"SmallestSubnormal", 0x00000001, "1e-45"},
    {"LargestSubnormal", 0x007fffff, "1.1754942e-38"},
    {"SmallestNormal", 0x00800000, "1.1754944e-38"},
    {"Largest", 0x7f7fffff, "3.4028235e+38"},
    {"NegativeLargest", 0xff7fffff, "-3.4028235e+38"},
    {"OneTenth", 0x3dcccccd, "0.1"},
    {"OneThird", 0x3eaaaaab, "0.33333334"},
    {"PastTwoToThe24", 0x4b800001, "16777218"},
    {"Infinity", 0x7f800000, "inf"},
    {"NegativeInfinity", 0xff800000, "-inf"},
    // The one float whose shortest form, 7.038531e-26, double rounding turns
    // into its even neighbour 0x15ae43fe: one digit more.
    {"ShortestFormDoubleRounds", 0x15ae43fd, "7.0385307e-26"},
    {"EvenNeighbourOfThat", 0x15ae43fe, "7.0385313e-26"},
    // Shortest forms that lie nearest a midpoint without being one, and one
    // that is exactly a midpoint (a tie both readings take to the even float).
    {"NearestMissOfAMidpoint", 0x08898b53, "8.278143e-34"},
    {"NextNearestMiss", 0x00d90b88, "1.993244e-38"},
    {"ExactlyAMidpoint", 0x4e802666, "1.075e+09"},
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ExactFloatText : public testing::TestWithParam<TextCase> {};

TEST_P(ExactFloatText, IsWrittenAndReadBack) {
  const float value = from_bits(GetParam().bits);
  const std::string text = exact_float_text(value);
  EXPECT_EQ(text, GetParam().text);
  EXPECT_EQ(to_bits(numbers::to_float(text)), GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(Values, ExactFloatText, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Decimals that the reader, rounding through double, reads as another float
// than the nearest: each lies a hair on the odd float's side of a midpoint and
// rounds to that midpoint as a double, so the tie goes to the even float. The
// writer never writes them for the odd float.
TEST(ExactFloat, DoubleRoundingBitesTheseDecimals) {
  for (const char* decimal : {"7.038531e-26", "9.3137999e-33", "8.2381273e-28", "4.1358803e+34"}) {
    const float nearest = direct_float(decimal);
    const float read = numbers::to_float(decimal);
    EXPECT_NE(to_bits(read), to_bits(nearest)) << decimal;
    EXPECT_EQ(to_bits(read) & 1, 0u) << decimal;
    EXPECT_NE(exact_float_text(nearest), decimal) << decimal;
    EXPECT_EQ(to_bits(numbers::to_float(exact_float_text(nearest))), to_bits(nearest)) << decimal;
    EXPECT_EQ(to_bits(numbers::to_float(exact_float_text(read))), to_bits(read)) << decimal;
  }
}

// A nan reads back as a nan of its sign; the payload is not kept.
TEST(ExactFloat, NanKeepsItsSign) {
  for (std::uint32_t bits : {0x7fc00000u, 0x7fa00001u, 0x7fffffffu, 0xffc00000u, 0xff812345u}) {
    const std::string text = exact_float_text(from_bits(bits));
    EXPECT_EQ(text, (bits >> 31) ? "-nan" : "nan");
    EXPECT_EQ(to_bits(numbers::to_float(text)), (bits & 0x80000000u) | 0x7fc00000u) << text;
  }
}

// A million random bit patterns: the text reads back through the reader to the
// same bits, and through a reader that rounds once too; it is to_chars'
// shortest form but for the one float above, and never longer than promised.
TEST(ExactFloat, MillionRandomPatternsReadBack) {
  std::mt19937 random(20240611);
  char shortest[64];
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    const float value = from_bits(bits);
    const std::string text = exact_float_text(value);
    ASSERT_LE(text.size(), exact_float_max_chars);
    const float read = numbers::to_float(text);
    if (std::isnan(value)) {
      ASSERT_TRUE(std::isnan(read) && std::signbit(read) == std::signbit(value)) << text;
      continue;
    }
    ASSERT_EQ(to_bits(read), bits) << text;
    if (std::isinf(value)) continue;
    ASSERT_EQ(to_bits(direct_float(text)), bits) << text;
    const char* end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    if ((bits & 0x7fffffffu) != 0x15ae43fdu) {
      ASSERT_EQ(text, std::string(shortest, static_cast<std::size_t>(end - shortest))) << std::hex << bits;
    }
  }
}

// Position lines read back bit for bit through the reader.
TEST(ExactFloat, PositionLinesRoundTripThroughTheReader) {
  const std::vector<float> positions = {0.1f, -0.0f, 1e-45f, from_bits(0x15ae43fd), 3.4028235e38f, 1.0f / 3,
                                        -7.0f, 16777218.0f, 1.17549435e-38f, 123456.789f, 2.5e-5f, -1e20f,
                                        0.5f, 0.25f};  // 0.5f, 0.25f: a trailing part of two is not written
  std::string text = "OFF\n4 1\n";
  append_exact_position_lines(text, positions);
  EXPECT_EQ(text,
            "OFF\n4 1\n0.1 -0 1e-45\n7.0385307e-26 3.4028235e+38 0.33333334\n-7 16777218 1.1754944e-38\n"
            "123456.79 2.5e-05 -1e+20\n");
  text += "3 0 1 2\n";
  std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text);
  ASSERT_TRUE(mesh) << text;
  ASSERT_EQ(mesh->positions.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(to_bits(mesh->positions[i]), to_bits(positions[i])) << i;
}

}  // namespace
