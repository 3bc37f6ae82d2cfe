# Removes the temporary station roots that tests and benchmarks could not remove themselves (a
# test killed at its time limit, a process stopped by a sanitizer). Each is named
# /tmp/station-root-<pid>-XXXXXX after the process that made it, and is removed only once that
# process is gone, so that the roots of runs still going (another clone's tests) stay.
#   cmake -P scripts/remove_stale_roots.cmake
file(GLOB roots LIST_DIRECTORIES true /tmp/station-root-*)
set(removed 0)
foreach(root IN LISTS roots)
  if(NOT root MATCHES "/station-root-([0-9]+)-[^/]+$")
    continue()
  endif()
  if(NOT EXISTS "/proc/${CMAKE_MATCH_1}")
    file(REMOVE_RECURSE "${root}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()
message("station roots left by ended processes: ${removed} removed")
