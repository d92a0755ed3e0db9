# The player's scene in a level needs the whole game registered as at load, which linking the root
# package does for every fixture of a program; those tests (.cc, so the folder's *.cpp glob leaves
# them out) are a program of their own.
file(GLOB players_scene_sources CONFIGURE_DEPENDS "${dir}/scene/*.cc")
gd_add_test_program(test_players_scene "${dir}" ${players_scene_sources})
# The relay of the player's movement runs the game's server and its transport in-process.
target_link_libraries(test_players_scene PRIVATE fakeserver_core fakeserver_game)
