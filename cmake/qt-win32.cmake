# Qt for the 32-bit Windows build. Debian packages none, so scripts/qt-win32
# builds one from Debian's own source package into a cache of this machine
# (static, Widgets and QtTest only). That one is used unless CMAKE_PREFIX_PATH
# or Qt6_DIR names another. The host's moc, rcc and uic (qt6-base-dev-tools,
# the same version) serve as its tools.
if(NOT CMAKE_PREFIX_PATH AND NOT Qt6_DIR)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/qt-win32 --prefix
    OUTPUT_VARIABLE zorvan_qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE zorvan_qt_missing ERROR_QUIET)
  if(zorvan_qt_missing)
    message(FATAL_ERROR "No Qt for Windows on this machine yet: scripts/qt-win32 builds it "
      "from Debian's source once (about 25 minutes on 2 cores), or name one in CMAKE_PREFIX_PATH")
  endif()
  # The toolchain file made the prefix a find root when it was given; this
  # one is found after it was read.
  list(APPEND CMAKE_PREFIX_PATH ${zorvan_qt_prefix})
  list(APPEND CMAKE_FIND_ROOT_PATH ${zorvan_qt_prefix})
endif()
set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools (moc, rcc, uic) are")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake CACHE PATH
    "The host Qt's CMake folder")
