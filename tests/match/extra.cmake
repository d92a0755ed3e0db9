# The match tests run the game's server in-process for the controller's connection and login.
target_link_libraries(${target} PRIVATE fakeserver_game)
