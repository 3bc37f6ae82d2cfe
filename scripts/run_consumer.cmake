# Installs one component into a fresh temporary prefix, builds a consumer program against that
# prefix alone, and runs it; used by the libraries' tests of their exported interface.
#   cmake -DBUILD_DIR=... -DCOMPONENT=... -DCONSUMER_SOURCE=... -DEXECUTABLE=... -DGENERATOR=...
#         -DCXX_COMPILER=... -DCONSUMER_FLAGS=... [-DINSTALLED=a;b] [-DRUN_ENV=NAME=value;...]
#         [-DEXPECT=regex] [-DREJECT=regex] [-DRUNNER=program] [-DKEEP=dir] -P run_consumer.cmake
# In RUN_ENV, @WORK@ stands for the temporary folder (the prefix is @WORK@/prefix). The program
# must end with status 0, its output match EXPECT and not match REJECT. With RUNNER, the runner is
# run with the program's path as its argument (it sets up the program's peers and runs it).
# With -DKEEP=dir the prefix (dir/prefix) and the program (dir/build/EXECUTABLE) are made in that
# folder, emptied first, and kept; the program is not run: the build makes it so for a test that
# runs it later, inside scripts/vm-can.sh, whose emulated machine compiles far too slowly.
if(DEFINED KEEP)
  set(work "${KEEP}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
else()
  execute_process(COMMAND mktemp -d /tmp/${COMPONENT}-consumer-XXXXXX OUTPUT_VARIABLE work
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

function(fail text)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${text}")
endfunction()

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("failed (${result}): ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --component ${COMPONENT} --prefix "${work}/prefix")
foreach(installed IN LISTS INSTALLED)
  if(NOT EXISTS "${work}/prefix/${installed}")
    fail("${installed} is not installed")
  endif()
endforeach()
step(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${work}/build" -G "${GENERATOR}"
     -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_PREFIX_PATH=${work}/prefix")
step(${CMAKE_COMMAND} --build "${work}/build")
if(NOT EXISTS "${work}/build/${EXECUTABLE}")
  fail("the build made no ${EXECUTABLE}")
endif()
if(DEFINED KEEP)
  return()
endif()
string(REPLACE "@WORK@" "${work}" environment "${RUN_ENV}")
file(MAKE_DIRECTORY "${work}/run")
step(${CMAKE_COMMAND} -E env ${environment} ${RUNNER} "${work}/build/${EXECUTABLE}")
message("${output}")
if(DEFINED EXPECT AND NOT output MATCHES "${EXPECT}")
  fail("the output does not show: ${EXPECT}")
endif()
if(DEFINED REJECT AND output MATCHES "${REJECT}")
  fail("the output shows: ${REJECT}")
endif()
file(REMOVE_RECURSE "${work}")
