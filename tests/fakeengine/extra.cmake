# The tiny extension the stand-in engine's tests load, built from a test source (.cc, so the
# folder's *.cpp glob leaves it out of the test executable).
add_library(fakeengine_tiny_extension SHARED "${CMAKE_CURRENT_LIST_DIR}/fixture/tiny_extension.cc")
target_include_directories(fakeengine_tiny_extension PRIVATE "${CMAKE_SOURCE_DIR}/src")
target_compile_options(fakeengine_tiny_extension PRIVATE ${GD_WARNINGS})
add_dependencies(${target} fakeengine_tiny_extension godot)
target_compile_definitions(${target} PRIVATE GD_LIBGODOT_PATH="$<TARGET_FILE:godot>")
target_compile_definitions(${target} PRIVATE
  GD_TINY_EXTENSION_PATH="$<TARGET_FILE:fakeengine_tiny_extension>")
