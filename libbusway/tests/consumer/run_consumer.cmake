# Installs the library into a fresh temporary prefix, builds the consumer program against that
# prefix alone, and runs it over a simulated bus in the same temporary folder.
#   cmake -DBUILD_DIR=... -DCONSUMER_SOURCE=... -DGENERATOR=... -DCXX_COMPILER=...
#         -DCONSUMER_FLAGS=... -P run_consumer.cmake
execute_process(COMMAND mktemp -d /tmp/busway-consumer-XXXXXX OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --component busway --prefix "${work}/prefix")
step(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${work}/build" -G "${GENERATOR}"
     -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_PREFIX_PATH=${work}/prefix")
step(${CMAKE_COMMAND} --build "${work}/build")
file(MAKE_DIRECTORY "${work}/bus")
step(${CMAKE_COMMAND} -E env "CAN_SIM_DIR=${work}/bus" "${work}/build/busway_consumer")
file(REMOVE_RECURSE "${work}")
