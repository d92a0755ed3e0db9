# The network tests run the server core in-process and, once, its executable.
target_link_libraries(${target} PRIVATE fakeserver_core)
target_compile_definitions(${target} PRIVATE GD_FAKESERVER_PATH="$<TARGET_FILE:fakeserver>")
add_dependencies(${target} fakeserver)
