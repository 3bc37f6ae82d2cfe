# Installs the library into a fresh temporary prefix, builds the consumer program against that
# prefix alone, and runs it with the prefix as the station root, so that it finds the installed
# message definitions under /etc/ocpp/.
#   cmake -DBUILD_DIR=... -DCONSUMER_SOURCE=... -DGENERATOR=... -DCXX_COMPILER=...
#         -DCONSUMER_FLAGS=... -P run_consumer.cmake
execute_process(COMMAND mktemp -d /tmp/tidewire-consumer-XXXXXX OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --component tidewire --prefix "${work}/prefix")
foreach(installed lib/libtidewire.so.1 include/tidewire/OcppManager.h lib/cmake/tidewire/tidewireConfig.cmake
                  etc/ocpp/DefOcpp1.5/Authorize.json etc/ocpp/DefOcpp1.6/BootNotification.json
                  etc/ocpp/DefOcpp2.0/BootNotificationResponse.json)
  if(NOT EXISTS "${work}/prefix/${installed}")
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${installed} is not installed")
  endif()
endforeach()
step(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${work}/build" -G "${GENERATOR}"
     -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_PREFIX_PATH=${work}/prefix")
step(${CMAKE_COMMAND} --build "${work}/build")
step(${CMAKE_COMMAND} -E env "STATION_ROOT=${work}/prefix" "${work}/build/tidewire_consumer")
file(REMOVE_RECURSE "${work}")
message("${output}")
# The definitions folder was found: the manager got as far as the transport.
if(NOT output MATCHES "OCPP-J over WebSocket is not available in this build" OR output MATCHES "dos not exist"
   OR NOT output MATCHES "tidewire consumer: ok")
  message(FATAL_ERROR "unexpected output of the consumer")
endif()
