# The game server tests drive its match directly and, for logins, over the stand-in's network.
target_link_libraries(${target} PRIVATE fakeserver_game)
target_compile_definitions(${target} PRIVATE GD_FAKESERVER_PATH="$<TARGET_FILE:fakeserver>")
add_dependencies(${target} fakeserver)
