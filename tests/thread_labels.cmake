# Read by ctest after the list of discovered tests (tests/CMakeLists.txt):
# every test of a suite defined in a source that runs threads gets the label
# `threads`, which the tsan test preset runs. A source runs threads when it
# puts the loops on threads itself (the guard of support/thread_count.h),
# starts threads of its own (<thread>), or starts the tool or calls the
# library, which use every core unless told otherwise (TOOL_PATH, the sqrt2/
# headers). The sources are read each time
# ctest starts, so a new test is labelled without configuring again.
#   thread_label_sources  the runner's sources (set by tests/CMakeLists.txt)
if(NOT sqrt2_tests_TESTS)
  return()
endif()
set(thread_suites)
foreach(source IN LISTS thread_label_sources)
  if(NOT EXISTS "${source}")
    continue()
  endif()
  file(READ "${source}" text)
  if(NOT text MATCHES "#include \"support/thread_count\\.h\"|#include <thread>|TOOL_PATH|#include \"sqrt2/")
    continue()
  endif()
  string(REGEX MATCHALL "\nTEST(_F|_P)?\\([A-Za-z0-9_]+," suites "${text}")
  foreach(suite IN LISTS suites)
    string(REGEX REPLACE "^\nTEST(_F|_P)?\\(([A-Za-z0-9_]+),$" "\\2" suite "${suite}")
    list(APPEND thread_suites ${suite})
  endforeach()
endforeach()
if(NOT thread_suites)
  return()
endif()
list(REMOVE_DUPLICATES thread_suites)
list(JOIN thread_suites "|" alternatives)
set(threaded_tests)
foreach(test IN LISTS sqrt2_tests_TESTS)
  # Suite.Test, or Instance/Suite.Test/Parameter for a parameterised one
  if(test MATCHES "^([A-Za-z0-9_]+/)?(${alternatives})\\.")
    list(APPEND threaded_tests ${test})
  endif()
endforeach()
if(threaded_tests)
  set_tests_properties(${threaded_tests} PROPERTIES LABELS threads)
endif()
