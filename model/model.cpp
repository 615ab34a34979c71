/*
 * Defines the process-wide mesh and file name, both empty at start, and mesh equality.
 */
#include "model/model.h"

Model current_model;
std::string current_file_name;

bool operator==(const Model& a, const Model& b) {
  // List order counts too; a NaN coordinate makes a mesh unequal even to itself.
  return a.vertices == b.vertices && a.faces == b.faces &&
         a.faces_for_vertex == b.faces_for_vertex &&
         a.direct_neighbours_for_vertex == b.direct_neighbours_for_vertex &&
         a.non_direct_neighbours_for_vertex == b.non_direct_neighbours_for_vertex;
}

bool operator!=(const Model& a, const Model& b) { return !(a == b); }
