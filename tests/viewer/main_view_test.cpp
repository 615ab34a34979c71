#include "viewer/main_view.h"

#include <GL/glut.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

#include "tests/viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

TEST(ProjectionAspect, WidthOverHeightInFloat) {
  EXPECT_EQ(projection_aspect(960, 640), 1.5f);
  EXPECT_EQ(projection_aspect(1000, 3), 1000.0f / 3.0f);
  EXPECT_EQ(projection_aspect(641, 960), 641.0f / 960.0f);
}

// A minimised window reports a height (or width) of 0; it counts as 1 so the
// projection never divides by zero.
TEST(ProjectionAspect, ZeroSizeCountsAsOnePixel) {
  EXPECT_EQ(projection_aspect(960, 0), 960.0f);
  EXPECT_EQ(projection_aspect(0, 640), 1.0f / 640.0f);
  EXPECT_EQ(projection_aspect(0, 0), 1.0f);
}

using DragTest = ViewerTest;

TEST_F(DragTest, NoTurnBeforeTheFirstLeftButtonEvent) {
  EXPECT_FALSE(drag_view(500, 500));
  note_mouse_button(GLUT_MIDDLE_BUTTON, 10, 10);
  note_mouse_button(GLUT_RIGHT_BUTTON, 10, 10);
  EXPECT_FALSE(drag_view(900, 20));
  EXPECT_EQ(dragging, 0);
  EXPECT_EQ(rotation_x, 30.0f);
  EXPECT_EQ(rotation_y, -40.0f);
  EXPECT_EQ(last_mouse_x, 0.0f);
  EXPECT_EQ(last_mouse_y, 0.0f);
}

// One drag, event by event: half a degree per pixel, the move truncated to
// whole pixels and the halving truncated toward zero, per event.
TEST_F(DragTest, HalfADegreePerPixelTruncatedPerEvent) {
  note_mouse_button(GLUT_LEFT_BUTTON, 100, 200);
  EXPECT_EQ(dragging, 1);
  EXPECT_EQ(last_mouse_x, 100.0f);
  EXPECT_EQ(last_mouse_y, 200.0f);

  const struct {
    int x, y;
    float rotation_x, rotation_y;
  } steps[] = {
      {97, 200, 30.0f, -41.0f},   // 3 left: -3 / 2 = -1, not -2
      {100, 200, 30.0f, -40.0f},  // 3 right: +1
      {101, 200, 30.0f, -40.0f},  // 1 pixel turns nothing ...
      {102, 199, 30.0f, -40.0f},  // ... and neither does the next one
      {102, 204, 32.0f, -40.0f},  // 5 down: +2 about x
      {82, 194, 27.0f, -50.0f},   // 20 left, 10 up
      {83, 193, 27.0f, -50.0f},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "to " << s.x << "," << s.y);
    EXPECT_TRUE(drag_view(s.x, s.y));
    EXPECT_EQ(rotation_x, s.rotation_x);
    EXPECT_EQ(rotation_y, s.rotation_y);
    // the position moves on even when the turn is 0
    EXPECT_EQ(last_mouse_x, static_cast<float>(s.x));
    EXPECT_EQ(last_mouse_y, static_cast<float>(s.y));
  }
}

TEST_F(DragTest, SlowDragTurnsNothingAndFastDragTurns) {
  note_mouse_button(GLUT_LEFT_BUTTON, 100, 100);
  for (int x = 101; x <= 140; ++x) drag_view(x, 100);
  EXPECT_EQ(rotation_y, -40.0f);
  drag_view(180, 100);
  EXPECT_EQ(rotation_y, -20.0f);
}

// The release also stores the position, dragging stays 1, and a later move
// with any button held turns the view from the stored position.
TEST_F(DragTest, ReleaseKeepsDraggingAndStoresThePosition) {
  note_mouse_button(GLUT_LEFT_BUTTON, 10, 10);
  note_mouse_button(GLUT_LEFT_BUTTON, 40, 50);  // the release
  EXPECT_EQ(dragging, 1);
  EXPECT_EQ(last_mouse_x, 40.0f);
  EXPECT_EQ(last_mouse_y, 50.0f);

  note_mouse_button(GLUT_MIDDLE_BUTTON, 300, 300);  // changes nothing
  EXPECT_EQ(last_mouse_x, 40.0f);
  EXPECT_TRUE(drag_view(46, 40));
  EXPECT_EQ(rotation_y, -37.0f);
  EXPECT_EQ(rotation_x, 25.0f);
}

TEST(FaceIsDrawable, OnlyFacesThatNameExistingFullVertices) {
  const std::vector<std::vector<float>> vertices = {
      {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5}};
  const struct {
    const char* what;
    std::vector<int> face;
    bool drawable;
  } cases[] = {
      {"quad", {4, 0, 1, 2, 3}, true},
      {"triangle with extra entries", {3, 0, 1, 2, 3, 99}, true},
      {"no corners", {0}, true},
      {"empty record", {}, false},
      {"negative count", {-1, 0, 1}, false},
      {"count beyond the record", {4, 0, 1, 2}, false},
      {"huge count", {2147483647, 0, 1, 2}, false},
      {"negative index", {3, 0, -1, 2}, false},
      {"index one past the end", {3, 0, 1, 5}, false},
      {"vertex of two coordinates", {3, 0, 1, 4}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(face_is_drawable(c.face, vertices), c.drawable) << c.what;
  }
}

// Without a current GL context the GL calls do nothing (the GL dispatch
// library ignores them), so this runs headless: draw_model must only read
// what exists. In a child, so that a read out of bounds shows as a crash (the
// sanitizer build reports every such read).
TEST(DrawModel, MeshesThatBreakTheRecordAreNeverReadOutOfBounds) {
  const std::vector<std::vector<float>> vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1}};
  const std::vector<std::vector<int>> faces = {
      {}, {-5}, {3, 0, 1}, {3, 0, 1, 7}, {3, 0, -1, 1}, {3, 0, 1, 2}, {2147483647}, {3, 0, 1, 0}};
  EXPECT_EXIT(
      {
        draw_model(static_cast<int>(faces.size()), faces, vertices);
        draw_model(1000, faces, vertices);  // more faces claimed than listed
        draw_model(-1, faces, vertices);
        draw_model(3, {}, {});
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
