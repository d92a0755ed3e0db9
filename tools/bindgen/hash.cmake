# The engine's method-hash rule as a library of its own: the generator checks descriptions with
# it and the stand-in engine computes the hashes it answers look-ups with.
if(NOT TARGET gd_method_hash)
  add_library(gd_method_hash STATIC "${CMAKE_CURRENT_LIST_DIR}/hash.cpp")
  target_include_directories(gd_method_hash PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
  target_compile_options(gd_method_hash PRIVATE ${GD_WARNINGS})
endif()
