# Host-mode fixtures: the host program, and two broken engine libraries each named libgodot.so in
# a folder of its own (one without the entry points, one that refuses to make an instance).
add_library(startup_fixture_noentry SHARED "${dir}/fixtures/no_entry.cpp")
set_target_properties(startup_fixture_noentry PROPERTIES OUTPUT_NAME godot PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/startup_noentry")
add_library(startup_fixture_refuse SHARED "${dir}/fixtures/refuse.cpp")
set_target_properties(startup_fixture_refuse PROPERTIES OUTPUT_NAME godot PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/startup_refuse")
add_dependencies(${target} startup_fixture_noentry startup_fixture_refuse)
if(TARGET towerhost)
  add_dependencies(${target} towerhost)
  target_compile_definitions(${target} PRIVATE
    GD_HOST_PATH="$<TARGET_FILE:towerhost>"
    GD_NOENTRY_DIR="$<TARGET_FILE_DIR:startup_fixture_noentry>"
    GD_REFUSE_DIR="$<TARGET_FILE_DIR:startup_fixture_refuse>")
endif()
