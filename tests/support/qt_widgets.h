#pragma once

#include <QObject>
#include <QtGlobal>

namespace testing_support {

// The control of a window by its name; a test cannot go on without it.
template <typename T>
T* Control(const QObject* window, const char* name) {
  T* widget = window->findChild<T*>(name);
  if (!widget) qFatal("no control %s", name);
  return widget;
}

}  // namespace testing_support
