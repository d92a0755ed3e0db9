# The input tests drive the stand-in engine around the tiny extension of its own tests.
add_dependencies(${target} fakeengine_tiny_extension)
target_compile_definitions(${target} PRIVATE
  GD_TINY_EXTENSION_PATH="$<TARGET_FILE:fakeengine_tiny_extension>")
