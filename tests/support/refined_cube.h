#pragma once

// The cube sample after one step with alpha 0.5, beta 0, as the writer puts
// it, worked out by hand: middle vertices at the face centres, each corner
// moved to two thirds of its place, vertices and quads numbered in the order
// the step makes them.
inline const char* const refined_cube_off =
    "OFF\n"
    "14 12 666\n"
    "0 0 -3\n"
    "-2 -2 -2\n"
    "-2 2 -2\n"
    "-3 0 0\n"
    "2 2 -2\n"
    "0 3 0\n"
    "2 -2 -2\n"
    "3 0 0\n"
    "0 -3 0\n"
    "0 0 3\n"
    "-2 -2 2\n"
    "2 -2 2\n"
    "2 2 2\n"
    "-2 2 2\n"
    "4 1 0 2 3 \n"
    "4 2 0 4 5 \n"
    "4 4 0 6 7 \n"
    "4 6 0 1 8 \n"
    "4 10 9 11 8 \n"
    "4 11 9 12 7 \n"
    "4 12 9 13 5 \n"
    "4 13 9 10 3 \n"
    "4 6 8 11 7 \n"
    "4 10 8 1 3 \n"
    "4 4 7 12 5 \n"
    "4 2 5 13 3 \n";
