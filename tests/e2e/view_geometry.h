#pragma once

// Where the viewer's camera puts a model point on the screen, worked out
// independently of the viewer: the point turned about y by rotation_y, then
// about x by rotation_x, moved 10 * zoom away from the eye, and projected with
// a 45-degree perspective of aspect width / height into a viewport of the
// whole window. Double precision is plenty for choosing where to look.

#include <algorithm>
#include <cmath>
#include <vector>

namespace e2e {

struct ScreenPoint {
  double x = 0;      // window column
  double y = 0;      // window row, growing downwards
  double eye_z = 0;  // depth in eye space; visible when below -1
};

struct Camera {
  int width = 960, height = 640;
  double rotation_x = 30, rotation_y = -40, zoom = 1;
};

inline ScreenPoint project(const Camera& camera, double x, double y, double z) {
  const double pi = 3.14159265358979323846;
  const double ay = camera.rotation_y * pi / 180, ax = camera.rotation_x * pi / 180;
  // about y
  const double x1 = x * std::cos(ay) + z * std::sin(ay);
  const double z1 = -x * std::sin(ay) + z * std::cos(ay);
  // about x
  const double y2 = y * std::cos(ax) - z1 * std::sin(ax);
  const double z2 = y * std::sin(ax) + z1 * std::cos(ax);
  const double eye_z = z2 - 10 * camera.zoom;
  const double f = 1 / std::tan(22.5 * pi / 180);
  const double aspect = static_cast<double>(camera.width) / camera.height;
  const double ndc_x = (f / aspect) * x1 / -eye_z;
  const double ndc_y = f * y2 / -eye_z;
  return {(ndc_x + 1) / 2 * camera.width, camera.height - (ndc_y + 1) / 2 * camera.height, eye_z};
}

// Convex hull of screen points (Andrew's monotone chain).
inline std::vector<ScreenPoint> convex_hull(std::vector<ScreenPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const ScreenPoint& a, const ScreenPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto cross = [](const ScreenPoint& o, const ScreenPoint& a, const ScreenPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<ScreenPoint> hull(2 * points.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
    hull[k++] = points[i - 1];
  }
  hull.resize(k - 1);
  return hull;
}

// Signed distance of (x, y) from a convex hull, conservative in both
// directions: positive means at least that far outside, negative means at
// least that far inside.
inline double hull_distance(const std::vector<ScreenPoint>& hull, double x, double y) {
  double outside = -1e300;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const ScreenPoint& a = hull[i];
    const ScreenPoint& b = hull[(i + 1) % hull.size()];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // The chain turns so that inside points give a positive cross product
    // with every edge.
    const double distance = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / length;
    outside = std::max(outside, -distance);
  }
  return outside;
}

// Distance of (x, y) from the straight line through a and b.
inline double line_distance(const ScreenPoint& a, const ScreenPoint& b, double x, double y) {
  return std::abs((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
}

}  // namespace e2e
