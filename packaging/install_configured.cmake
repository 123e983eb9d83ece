# Runs at install time. The pkg-config file and the Python module name the
# installed library's folder, which is known only now: `cmake --install
# --prefix` and CPack choose the prefix after the build. The variables come
# from the install code written by packaging/CMakeLists.txt.

function(zorvan_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

set(prefix "${CMAKE_INSTALL_PREFIX}")
zorvan_full_path(libdir "${ZORVAN_LIBDIR}")
zorvan_full_path(includedir "${ZORVAN_INCLUDEDIR}")
zorvan_full_path(pythondir "${ZORVAN_PYTHONDIR}")
set(version "${ZORVAN_VERSION}")

# One folder per destination, so that two installs running at once (a
# package build beside a test install) never write each other's files.
string(MD5 destination "$ENV{DESTDIR}|${prefix}")
set(staging "${ZORVAN_STAGING_DIR}/${destination}")

configure_file("${ZORVAN_PC_TEMPLATE}" "${staging}/ostrel232.pc" @ONLY)

file(READ "${ZORVAN_PYTHON_MODULE}" module)
set(marker "_INSTALLED_LIBRARY = \"\"")
string(FIND "${module}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${ZORVAN_PYTHON_MODULE} has lost its line ${marker}")
endif()
string(REPLACE "${marker}" "_INSTALLED_LIBRARY = \"${libdir}/${ZORVAN_SONAME}\"" module "${module}")
file(WRITE "${staging}/ostrel232.py" "${module}")
# The module's annotations for type checkers, which look into an installed
# module only when it says it has them: a package says so with py.typed, but
# the module is one file, so it comes again as the stub package of its name.
file(WRITE "${staging}/ostrel232-stubs/__init__.pyi" "${module}")

file(INSTALL "${staging}/ostrel232.pc" DESTINATION "${libdir}/pkgconfig")
file(INSTALL "${staging}/ostrel232.py" "${staging}/ostrel232-stubs" DESTINATION "${pythondir}")
