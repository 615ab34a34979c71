#pragma once

// Makes operator new fail on purpose, so that a test can show what a lack of
// memory at any one point leaves behind. The test runner's operator new
// counts allocations and, once armed, throws std::bad_alloc for every
// allocation after the first `allowed`, until disarmed.

// Arms the fault: `allowed` more allocations succeed, then each one fails.
void fail_allocations_after(long long allowed);

// Disarms it; returns how many allocations were asked for while armed.
long long allow_allocations();
