# The crash points are armed only where they are meant to be. Configured without the tests, as a
# station's own build is (scripts/run-station.sh's and scripts/bench.sh's), crash_point.cpp is
# compiled without STATION_CRASH_POINTS: its points do nothing and STATION_CRASH_AT cannot end
# the controller. The build under test has them armed when ARMED is set.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -DARMED=ON|OFF -P crash_points_build.cmake

# The command line that compiles crash_point.cpp in the build of that folder.
function(commande_crash_point dossier resultat)
  file(READ ${dossier}/compile_commands.json commandes)
  if(NOT commandes MATCHES "\"command\": ([^\n]*)\n  \"file\": \"[^\"\n]*/platform/system/crash_point\\.cpp\"")
    message(FATAL_ERROR "the build in ${dossier} does not compile crash_point.cpp")
  endif()
  set(${resultat} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND mktemp -d /tmp/station-build-check-XXXXXX OUTPUT_VARIABLE station
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${station} -G ${GENERATOR}
                        -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
                RESULT_VARIABLE resultat OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
if(NOT resultat EQUAL 0)
  file(REMOVE_RECURSE ${station})
  message(FATAL_ERROR "a build without the tests could not be configured:\n${sortie}")
endif()
commande_crash_point(${station} commande)
file(REMOVE_RECURSE ${station})
if(commande MATCHES "STATION_CRASH_POINTS")
  message(FATAL_ERROR "a build without the tests has its crash points armed: ${commande}")
endif()
message(STATUS "a build without the tests: crash points not armed")

commande_crash_point(${BUILD_DIR} commande)
if(ARMED AND NOT commande MATCHES "-DSTATION_CRASH_POINTS")
  message(FATAL_ERROR "this build's crash points are not armed: ${commande}")
endif()
