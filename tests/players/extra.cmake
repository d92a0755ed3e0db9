# The player's scene in a level needs the whole game registered as at load, which linking the root
# package does for every fixture of a program; those tests (.cc, so the folder's *.cpp glob leaves
# them out) are a program of their own.
file(GLOB players_scene_sources CONFIGURE_DEPENDS "${dir}/scene/*.cc")
add_executable(test_players_scene ${players_scene_sources})
target_compile_options(test_players_scene PRIVATE ${GD_WARNINGS})
target_include_directories(test_players_scene PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(test_players_scene PRIVATE gdcore fakeengine_core GTest::gtest
  GTest::gtest_main GTest::gmock)
target_compile_definitions(test_players_scene PRIVATE
  GD_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  GD_TEST_DATA_DIR="${dir}")
add_dependencies(test_players_scene towerclient fakeengine)
gtest_discover_tests(test_players_scene DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
# The relay of the player's movement runs the game's server and its transport in-process.
target_link_libraries(test_players_scene PRIVATE fakeserver_core fakeserver_game)
