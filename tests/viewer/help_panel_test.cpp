/*
 * Pins the number, wording and order of the help lines and checks that each fits the panel's
 * width.
 */
#include "viewer/help_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "viewer/viewer_state.h"

namespace {

TEST(HelpLines, TheNineTextsInOrderAndTheyFitThePanel) {
  const char* const expected[] = {
      "Open menu - right click",
      "Reset = R",
      "Apply algorithm = A",
      "Apply and save to file = F",
      "Zoom in = Z",
      "Zoom out = X",
      "Toggle coordinate system = H",
      "Default alpha = 0.5, beta=0",
      "Change alpha and beta from menu",
  };
  // Fatal, because the loop indexes expected by help_line_count and a larger count would read past
  // its nine entries.
  ASSERT_EQ(help_line_count, 9);
  for (int i = 0; i < help_line_count; ++i) {
    EXPECT_EQ(help_lines[i], expected[i]) << "line " << i + 1;
    // 8 pixels per character of the 8 x 13 font, in a 280-pixel panel
    EXPECT_LE(8 * help_lines[i].size(), 280u) << "line " << i + 1;
  }
}

}  // namespace
