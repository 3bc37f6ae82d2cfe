# A build without the tests, as a station's own is (scripts/run-station.sh's and
# scripts/bench.sh's), cannot be armed: configured so, its crash points are built and a program
# that reaches one (crash_point_sonde.cpp) runs past it with STATION_CRASH_AT naming it.
#   cmake -DSOURCE_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -DSONDE=crash_point_sonde.cpp
#         -P crash_points_build.cmake
execute_process(COMMAND mktemp -d /tmp/station-build-check-XXXXXX OUTPUT_VARIABLE station
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

function(etape)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE resultat OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
  if(NOT resultat EQUAL 0)
    file(REMOVE_RECURSE ${station})
    message(FATAL_ERROR "failed (${resultat}): ${ARGN}\n${sortie}")
  endif()
  set(sortie "${sortie}" PARENT_SCOPE)
endfunction()

etape(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${station} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF)
etape(${CMAKE_COMMAND} --build ${station} --target platform_system)
etape(${CXX_COMPILER} -std=c++17 -I${SOURCE_DIR}/platform ${SONDE}
      ${station}/platform/system/libplatform_system.a -o ${station}/sonde)
etape(${CMAKE_COMMAND} -E env STATION_CRASH_AT=sonde ${station}/sonde)
file(REMOVE_RECURSE ${station})
if(NOT sortie MATCHES "past the crash point" OR sortie MATCHES "STATION_CRASH_AT")
  message(FATAL_ERROR "a build without the tests reached its crash point wrongly: ${sortie}")
endif()
message(STATUS "a build without the tests runs past a crash point that STATION_CRASH_AT names")
