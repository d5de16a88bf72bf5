# A stand-in for an installed meshoptimizer 1.2 package, for the backend
# choice test: configure-only, the target has no library behind it.
if(NOT TARGET meshoptimizer::meshoptimizer)
  add_library(meshoptimizer::meshoptimizer INTERFACE IMPORTED)
endif()
