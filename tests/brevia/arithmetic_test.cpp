// The small pure routines of the front end: gains and their formats, the
// memory test, lower-casing.
#include <gtest/gtest.h>

#include <cstdint>

#include "brevia/file_loop.h"
#include "brevia/run_report.h"
#include "brevia/startup.h"

namespace {

TEST(Gain, OneFileAndTotalsInTheirFormats) {
  EXPECT_EQ(SavedText(800, 740), "60 bytes saved(7.50 %)\n\r");
  EXPECT_EQ(SavedText(400, 380), "20 bytes saved(5.00 %)\n\r");
  EXPECT_EQ(TotalsText(2, 800 + 400, 740 + 380),
            "\n\n\rNumber of files reduced: 2\n\rTotal bytes saved: 80(6.67 %)\n\r");
  EXPECT_DOUBLE_EQ(GainPercent(3, 2), 100.0 - 100.0 * 2 / 3);
  // Totals past 2 GiB neither wrap nor lose the sign.
  EXPECT_EQ(SavedText(3000000000L, 1500000000L), "1500000000 bytes saved(50.00 %)\n\r");
}

TEST(MemoryTest, ThresholdLiesAt273000ObtainableBytes) {
  struct Case {
    uint32_t obtainable;
    bool enough;
  } cases[] = {{273000, true},
               {272999, false},
               {0, false},
               {350000, true},
               // Adding the allowance must not wrap round to a tiny number.
               {UINT32_MAX, true},
               {UINT32_MAX - 50000, true}};
  for (const Case& c : cases) EXPECT_EQ(MemoryIsEnough(c.obtainable), c.enough) << c.obtainable;
}

TEST(StringToLower, OnlyAsciiCapitalsChange) {
  struct Case {
    std::string in, out;
  } cases[] = {{"A.GIF", "a.gif"},
               {"Photo_01.Brv", "photo_01.brv"},
               {"\xc3\x84Z@[", "\xc3\x84z@["},
               {"", ""}};
  for (Case& c : cases) {
    std::string text = c.in;
    StringToLower(text);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace
