// The main view on the screen: the cube sample drawn through the default
// camera, the axes, turning by a left drag, resizing, and where the menu
// opens.

#ifdef VIEWER_PATH

#include <cmath>
#include <string>
#include <vector>

#include "e2e/view_geometry.h"
#include "e2e/x_harness.h"

namespace e2e {
namespace {

class MainViewE2e : public ViewerTest {};

std::vector<ScreenPoint> cube_outline(const Camera& camera) {
  std::vector<ScreenPoint> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back(project(camera, i & 1 ? 3 : -3, i & 2 ? 3 : -3, i & 4 ? 3 : -3));
  return convex_hull(corners);
}

bool outside_panel(int x, int y) { return x >= panel_width || y >= panel_height; }

// The cube of side 6 about the origin, seen from 10 units away at 30 and -40
// degrees, fills the silhouette of its projected corners with lilac and
// white; nothing outside it is lilac or white, and every pixel of the view
// is one of the drawing's colours.
TEST_F(MainViewE2e, CubeIsLilacWithWhiteOutlinesOnGrey) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  const Frame frame = grab_view();
  const std::vector<ScreenPoint> hull = cube_outline(Camera{});

  int inside = 0, inside_lilac = 0, inside_white = 0, outside_grey = 0;
  for (int y = 0; y < window_height; ++y)
    for (int x = 0; x < window_width; ++x) {
      if (!outside_panel(x, y)) continue;
      const Rgb c = pixel_at(frame, x, y);
      const bool axis = c == yellow || c == cyan || c == magenta;
      ASSERT_TRUE(c == grey || is_lilac(c) || c == white || axis) << c << " at " << x << "," << y;
      const double distance = hull_distance(hull, x + 0.5, y + 0.5);
      if (distance < -3) {
        ++inside;
        inside_lilac += is_lilac(c);
        inside_white += c == white;
        ASSERT_NE(c, grey) << "hole in the cube at " << x << "," << y;
      } else if (distance > 3) {
        ASSERT_TRUE(c == grey || axis) << c << " outside the cube at " << x << "," << y;
        outside_grey += c == grey;
      }
    }
  EXPECT_GT(inside_lilac, inside * 9 / 10);
  EXPECT_GT(inside_white, 3 * 200) << "the three visible inner edges are outlined";
  EXPECT_GT(outside_grey, 100000);

  // The outline follows the silhouette: white within two pixels of the
  // middle of every silhouette edge that lies in the view.
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const ScreenPoint& a = hull[i];
    const ScreenPoint& b = hull[(i + 1) % hull.size()];
    const int mx = static_cast<int>((a.x + b.x) / 2), my = static_cast<int>((a.y + b.y) / 2);
    if (mx < 3 || my < 3 || mx > window_width - 4 || my > window_height - 4 || !outside_panel(mx, my)) continue;
    int white_near = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) white_near += pixel_at(frame, mx + dx, my + dy) == white;
    EXPECT_GT(white_near, 0) << "silhouette edge " << i << " near " << mx << "," << my;
  }
}

// Every axis pixel lies on the projection of its axis, on the side of the
// positive half-axis, and where the camera shows it outside the cube.
TEST_F(MainViewE2e, AxesLieWhereTheDefaultCameraPutsThem) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  const Frame frame = grab_view();
  const Camera camera;
  const ScreenPoint origin = project(camera, 0, 0, 0);
  EXPECT_NEAR(origin.x, 480, 1e-9);
  EXPECT_NEAR(origin.y, 320, 1e-9);

  struct Axis {
    Rgb colour;
    ScreenPoint far_point;  // the axis at 4.5 units, outside the cube
  };
  const std::vector<Axis> axes = {
      {yellow, project(camera, 4.5, 0, 0)}, {cyan, project(camera, 0, 4.5, 0)}, {magenta, project(camera, 0, 0, 4.5)}};
  for (const Axis& axis : axes) {
    SCOPED_TRACE(::testing::PrintToString(axis.colour));
    int count = 0;
    for (int y = 0; y < window_height; ++y)
      for (int x = 0; x < window_width; ++x) {
        if (pixel_at(frame, x, y) != axis.colour) continue;
        ++count;
        // Three pixels wide about the projected line.
        ASSERT_LE(line_distance(origin, axis.far_point, x + 0.5, y + 0.5), 3.0) << x << "," << y;
        // On the positive side of the origin.
        ASSERT_GT((x + 0.5 - origin.x) * (axis.far_point.x - origin.x) +
                      (y + 0.5 - origin.y) * (axis.far_point.y - origin.y),
                  0)
            << x << "," << y;
      }
    EXPECT_GT(count, 100);
  }
  // Probes where each axis leaves the cube's silhouette: x towards the right
  // edge, z towards the bottom left, y towards the top.
  const ScreenPoint x_probe = project(camera, 5, 0, 0), z_probe = project(camera, 0, 0, 5),
                    y_probe = project(camera, 0, 3.3, 0);
  for (const auto& [point, colour] : std::vector<std::pair<ScreenPoint, Rgb>>{
           {x_probe, yellow}, {z_probe, magenta}, {y_probe, cyan}}) {
    int hits = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        hits += pixel_at(frame, static_cast<int>(point.x) + dx, static_cast<int>(point.y) + dy) == colour;
    EXPECT_GT(hits, 0) << colour << " near " << point.x << "," << point.y;
  }
}

// Ten px to the right is +5 degrees about y per motion event; the same steps
// back turn the view back to the very same frame.
TEST_F(MainViewE2e, LeftDragTurnsTheViewAndTheOppositeDragTurnsItBack) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  const Frame start = grab_view();
  Display* display = server_.display;

  std::vector<Point> forth, back;
  for (int i = 1; i <= 6; ++i) forth.push_back({600 + 10 * i, 450 + 4 * i});
  for (int i = 5; i >= 0; --i) back.push_back({600 + 10 * i, 450 + 4 * i});

  drag(display, 1, {600, 450}, forth);
  Frame turned;
  ASSERT_TRUE(wait_for_frame([&](const Frame& f) { return !same_pixels(f, start); }, &turned));
  ASSERT_TRUE(barrier());
  turned = grab_view();
  EXPECT_GT(differing_pixels(turned, start), 10000);

  drag(display, 1, {660, 474}, back);
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), start)) << differing_pixels(grab_view(), start) << " pixels differ";
}

// Each motion event turns by the halved, truncated pixel delta: one-pixel
// steps turn nothing, although the pointer travels as far as a drag of
// three-pixel steps that does turn.
TEST_F(MainViewE2e, SlowDragOfOnePixelStepsDoesNotTurn) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  const Frame start = grab_view();
  Display* display = server_.display;

  std::vector<Point> slow;
  for (int i = 1; i <= 30; ++i) slow.push_back({600 + i, 450});
  drag(display, 1, {600, 450}, slow);
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), start));

  std::vector<Point> fast;
  for (int i = 1; i <= 10; ++i) fast.push_back({600 + 3 * i, 450});
  drag(display, 1, {600, 450}, fast);
  ASSERT_TRUE(barrier());
  EXPECT_FALSE(same_pixels(grab_view(), start));
}

// The drag flag is set by the first left-button event, press or release,
// and never cleared: before it a middle-button drag turns nothing, after a
// left click the same middle-button drag turns the view.
TEST_F(MainViewE2e, MiddleButtonDragTurnsOnlyAfterTheFirstLeftButtonEvent) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  const Frame start = grab_view();
  Display* display = server_.display;
  const std::vector<Point> path = {{620, 450}, {640, 450}, {660, 450}};

  drag(display, 2, {600, 450}, path);
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), start));

  move_pointer(display, 600, 450);
  press_button(display, 1);
  release_button(display, 1);
  drag(display, 2, {600, 450}, path);
  ASSERT_TRUE(barrier());
  EXPECT_FALSE(same_pixels(grab_view(), start));
}

// The panel has no handlers: keys typed and drags begun over it do nothing.
TEST_F(MainViewE2e, KeysAndDragsOverThePanelDoNothing) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  const Frame start = grab_view();
  Display* display = server_.display;

  move_pointer(display, 140, 75);
  for (char c : {'h', 'a', 'z', 'f'}) type_key(display, c);
  drag(display, 1, {140, 75}, {{200, 100}, {260, 130}, {400, 300}});
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(same_pixels(grab_view(), start));
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"cube.off"});
}

TEST_F(MainViewE2e, ResizingKeepsThePanelAndCentresTheView) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  Display* display = server_.display;
  const int width = 800, height = 500;
  key_point_ = {700, 400};
  resize_window(display, viewer_.window, width, height);
  ASSERT_TRUE(wait_until([&] {
    const Geometry g = window_geometry(display, viewer_.window);
    return g.width == width && g.height == height;
  }, timeout_seconds));
  ASSERT_TRUE(barrier());

  const std::vector<Window> children = child_windows(display, viewer_.window);
  ASSERT_EQ(children.size(), 1u);
  const Geometry panel = window_geometry(display, children.front());
  EXPECT_EQ(panel.x, 0);
  EXPECT_EQ(panel.y, 0);
  EXPECT_EQ(panel.width, 280);
  EXPECT_EQ(panel.height, 150);

  const Frame frame = grab_rect(0, 0, width, height);
  EXPECT_EQ(pixel_at(frame, 279, 149), purple);
  EXPECT_NE(pixel_at(frame, 280, 149), purple);
  EXPECT_NE(pixel_at(frame, 279, 150), purple);
  EXPECT_EQ(pixel_at(frame, width - 1, height - 1), grey);

  // The scene origin moves to the new centre, and the axes follow the
  // projection of aspect 800 / 500.
  Camera camera;
  camera.width = width;
  camera.height = height;
  const ScreenPoint origin = project(camera, 0, 0, 0);
  EXPECT_EQ(origin.x, 400);
  EXPECT_EQ(origin.y, 250);
  const ScreenPoint x_end = project(camera, 4.5, 0, 0);
  int yellow_count = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixel_at(frame, x, y) == yellow) {
        ++yellow_count;
        ASSERT_LE(line_distance(origin, x_end, x + 0.5, y + 0.5), 3.0) << x << "," << y;
      }
  EXPECT_GT(yellow_count, 100);
  const std::vector<ScreenPoint> hull = cube_outline(camera);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (outside_panel(x, y) && hull_distance(hull, x + 0.5, y + 0.5) > 3) {
        ASSERT_FALSE(is_lilac(pixel_at(frame, x, y))) << x << "," << y;
      }
}

TEST_F(MainViewE2e, RightButtonOpensTheMenuOverTheViewButNotOverThePanel) {
  copy_sample("cube.off", "cube.off");
  ASSERT_TRUE(launch());
  Display* display = server_.display;

  // Over the panel: nothing opens.
  move_pointer(display, 140, 75);
  press_button(display, 3);
  release_button(display, 3);
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(open_menus(display).empty());

  // Over the main view: the nine-entry menu, its corner at the pointer.
  Geometry menu;
  ASSERT_TRUE(open_main_menu({500, 250}, menu));
  EXPECT_EQ(menu.x, 500);
  EXPECT_EQ(menu.y, 250);
  EXPECT_EQ(menu.height, 25 * 9 + 4);
  EXPECT_EQ(menu_entry_count(menu), 9);

  // A left press outside the menu closes it.
  move_pointer(display, 900, 100);
  press_button(display, 1);
  release_button(display, 1);
  EXPECT_TRUE(wait_until([&] { return open_menus(display).empty(); }, timeout_seconds));
}

}  // namespace
}  // namespace e2e

#endif  // VIEWER_PATH
