/*
 * Checks how rounded shapes become rows of window pixels and how such shapes are read from JSON.
 * The first test examines one circle row by row, then compares total pixel counts for boxes,
 * clipping and empty shapes. The second feeds the parser well-formed and malformed lists; neither
 * needs a display.
 */
#include "platform/linux/gtk/drawn_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vo {
namespace {

int pixels(const std::vector<PixelSpan>& spans) {
  int count = 0;
  for (const auto& span : spans) count += span.width;
  return count;
}

TEST(DrawnPixelSpans, CoverThePixelsWhoseCentresLieInsideEachShapeWithinTheWindow) {
  // The pill's mark: a 36 px circle at the bottom centre of the 240 × 136 window.
  const auto circle = drawn_pixel_spans({{102, 96, 36, 36, 18}}, 240, 136);
  ASSERT_EQ(circle.size(), 36u);
  // Row 17 has its centre at y = 113.5, half a pixel from the circle's centre at 114. The half
  // chord there is about 17.99, which still covers the centres 102.5 to 137.5, hence 36 pixels.
  EXPECT_EQ(circle[17], (PixelSpan{102, 113, 36}));  // the widest row, at the middle
  EXPECT_LT(circle.front().width, 12);               // the top of the circle
  for (std::size_t i = 0; i < circle.size(); ++i) {
    const auto& span = circle[i];
    EXPECT_EQ(span.y, 96 + static_cast<int>(i));
    // The gap on the left of the row equals the gap up to the circle's right edge, 102 + 36 = 138.
    EXPECT_EQ(span.x - 102, 138 - (span.x + span.width)) << "row " << span.y << " is centred";
    EXPECT_EQ(span.width, circle[circle.size() - 1 - i].width) << "row " << span.y << " mirrored";
  }
  // The tolerance allows about one pixel per row.
  EXPECT_NEAR(pixels(circle), 3.14159 * 18 * 18, 36);

  struct Case {
    const char* name;
    DrawnShape shape;
    int pixels;
  };
  const Case cases[] = {
      {"a square box", {10, 10, 20, 5, 0}, 100},
      {"a box at fractional edges takes the pixels whose centres it covers",
       {9.6, 10, 20, 5, 0},
       100},
      {"a radius beyond half the shorter side counts as half",
       {0, 0, 36, 36, 999},
       pixels(drawn_pixel_spans({{0, 0, 36, 36, 18}}, 240, 136))},
      {"clipped to the window", {230, 130, 20, 20, 0}, 10 * 6},
      {"far outside the window", {-30000, -30000, 20000, 20000, 0}, 0},
      {"empty", {10, 10, 0, 5, 0}, 0},
      {"negative size", {10, 10, -5, 5, 0}, 0},
  };
  // The box at 9.6 spans 9.6 to 29.6 and covers the centres 10.5 to 29.5: 20 columns by 5 rows.
  for (const auto& c : cases) {
    EXPECT_EQ(pixels(drawn_pixel_spans({c.shape}, 240, 136)), c.pixels) << c.name;
  }
}

TEST(DrawnShapesFromJson, TakesListsOfFiveFiniteNumbersAndNothingElse) {
  const auto shapes =
      drawn_shapes_from_json(nlohmann::json::parse("[[1,2,3,4,5],[0.5,0,10,10,0]]"));
  ASSERT_TRUE(shapes);
  EXPECT_EQ(*shapes, (std::vector<DrawnShape>{{1, 2, 3, 4, 5}, {0.5, 0, 10, 10, 0}}));
  EXPECT_EQ(drawn_shapes_from_json(nlohmann::json::parse("[]")), std::vector<DrawnShape>{});

  std::string too_many = "[";
  // The "<=" builds one shape more than the limit.
  for (std::size_t i = 0; i <= kMaxDrawnShapes; ++i) {
    too_many += (i ? "," : "") + std::string("[0,0,1,1,0]");
  }
  too_many += "]";
  // 1e6 and -40000 are finite, so these two cases show that the range is limited as well.
  for (const std::string& refused : std::vector<std::string>{
           R"({"x":1})", "[[1,2,3,4]]", "[[1,2,3,4,5,6]]", R"([[1,2,3,4,"5"]])", "[[1,2,3,4,null]]",
           "[[1,2,3,4,1e6]]", "[[1,2,3,4,-40000]]", "[5]", too_many}) {
    EXPECT_FALSE(drawn_shapes_from_json(nlohmann::json::parse(refused))) << refused.substr(0, 40);
  }
}

}  // namespace
}  // namespace vo
