# Header-only libraries of the build machine, for a cross build. The
# toolchain's find root rightly keeps the host's packages out: their config
# files put /usr/include on the include path, where glibc's headers would
# stand in for the target's own. A header-only library needs only its folder
# of headers, which is linked into a folder of the build tree with nothing
# else in it.
#   zorvan_host_header_library(TARGET FOLDER PROBE [HEADER...])
# makes the imported target TARGET from /usr/include/FOLDER, which must hold
# PROBE, and the headers of /usr/include named after it (a library whose
# main header sits beside its folder).
function(zorvan_host_header_library target folder probe)
  set(host_include /usr/include)
  if(NOT EXISTS ${host_include}/${folder}/${probe})
    message(FATAL_ERROR "${target}: no ${host_include}/${folder}/${probe} (scripts/setup installs it)")
  endif()
  set(headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${headers})
  foreach(entry ${folder} ${ARGN})
    if(NOT EXISTS ${host_include}/${entry})
      message(FATAL_ERROR "${target}: no ${host_include}/${entry} (scripts/setup installs it)")
    endif()
    file(CREATE_LINK ${host_include}/${entry} ${headers}/${entry} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${headers})
endfunction()
