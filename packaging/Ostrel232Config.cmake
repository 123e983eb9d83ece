# find_package(Ostrel232) gives the imported target Ostrel232::Ostrel232: the
# shared library with its header directory.
include("${CMAKE_CURRENT_LIST_DIR}/Ostrel232Targets.cmake")
