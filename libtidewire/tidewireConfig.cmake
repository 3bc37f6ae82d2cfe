# find_package(tidewire CONFIG): the target tidewire::tidewire, whose headers need jsoncpp.
include(CMakeFindDependencyMacro)
find_dependency(jsoncpp CONFIG)
include("${CMAKE_CURRENT_LIST_DIR}/tidewireTargets.cmake")
