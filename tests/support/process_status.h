#pragma once

// What a test needs to know of its own process: whether it runs under a
// sanitizer that lays memory out its own way (AddressSanitizer,
// ThreadSanitizer), and the figures of /proc/self/status.

#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A figure of /proc/self/status ("VmRSS", "VmHWM", ...) in bytes, -1 if absent.
inline double status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) return 1024.0 * std::atof(line.c_str() + key.size() + 1);
  return -1;
}

// The threads this process runs now, from /proc/self/status; -1 if unknown.
inline int running_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 8, "Threads:") == 0) return std::atoi(line.c_str() + 8);
  return -1;
}
