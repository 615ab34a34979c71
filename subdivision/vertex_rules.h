#pragma once

// The two rules that place the vertices of a refined mesh. All arithmetic is
// single precision, every operation rounded to float in the order given
// below, so equal input gives bit-identical output.

// The weight of the non-direct neighbours for `alpha`: 0.5 - alpha, worked
// out in double from the float and rounded to float, as the viewer sets it.
float beta_for_alpha(float alpha);

// The arithmetic of both rules, on plain coordinates; the subdivision step and
// the colours it carries call these, so the order of operations is written once.

// Mean of `vert_count` corners into out[0..2]; corner_position(k) gives the
// coordinates of corner k (0-based). A count of zero or less gives the origin.
template <class CornerPosition>
void mean_of_corners(int vert_count, const CornerPosition& corner_position, float* out) {
  if (vert_count <= 0) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  // Plain float sums from 0, corners in face order: sum = sum + coordinate.
  // Starting from 0 rather than from the first corner matters for -0.
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (int k = 0; k < vert_count; ++k) {
    const float* corner = corner_position(k);
    x = x + corner[0];
    y = y + corner[1];
    z = z + corner[2];
  }
  const float n = static_cast<float>(vert_count);
  out[0] = x / n;
  out[1] = y / n;
  out[2] = z / n;
}

// The moved place of a vertex at p into out[0..2], from its direct and
// non-direct lists; position(i) gives the coordinates of vertex i. Without
// direct neighbours the vertex keeps p.
template <class Position>
void moved_position(float alpha, float beta, const float* p, const int* neighbours, int neighbour_count,
                    const int* non_neighbours, int non_neighbour_count, const Position& position, float* out) {
  if (neighbour_count == 0) {
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
    return;
  }
  // Own weight, subtracted in this order: (1 - alpha) - beta.
  const float c = (1.0f - alpha) - beta;
  const float own_x = c * p[0], own_y = c * p[1], own_z = c * p[2];

  // Every coordinate is weighted before it is added: sum = (w * q) + sum.
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (int k = 0; k < neighbour_count; ++k) {
    const float* q = position(neighbours[k]);
    x = (alpha * q[0]) + x;
    y = (alpha * q[1]) + y;
    z = (alpha * q[2]) + z;
  }
  for (int k = 0; k < non_neighbour_count; ++k) {
    const float* r = position(non_neighbours[k]);
    x = (beta * r[0]) + x;
    y = (beta * r[1]) + y;
    z = (beta * r[2]) + z;
  }

  // Both sums are divided by the number of DIRECT neighbours; own part last.
  const float n = static_cast<float>(neighbour_count);
  out[0] = x / n + own_x;
  out[1] = y / n + own_y;
  out[2] = z / n + own_z;
}
