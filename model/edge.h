#pragma once

// An edge as an unordered pair of vertices, lower end first: the same edge
// whichever way a face runs it.
struct Edge {
  int low;
  int high;
};

// The edge between vertices a and b (a side from a vertex to itself gives
// low == high, which is no edge).
inline Edge edge_between(int a, int b) { return a < b ? Edge{a, b} : Edge{b, a}; }

inline bool operator==(const Edge& x, const Edge& y) { return x.low == y.low && x.high == y.high; }
inline bool operator!=(const Edge& x, const Edge& y) { return !(x == y); }
