#pragma once

#include <QWidget>
#include <exception>
#include <functional>

namespace zterm {

// The one place where an error that ends an operation is shown: an error
// box with the application title.
void ReportError(QWidget* parent, const std::exception& error);

// A plain message, without an icon, with one OK button, for messages that
// end nothing.
void ShowMessage(QWidget* parent, const QString& text);

// Runs handler and reports whatever it throws; every window handler runs
// this way, so no exception ever crosses the toolkit.
void RunGuarded(QWidget* parent, const std::function<void()>& handler);

template <typename Window, typename... Args>
auto Guarded(Window* window, void (Window::*handler)(Args...)) {
  return
      [window, handler](Args... args) { RunGuarded(window, [&] { (window->*handler)(args...); }); };
}

}  // namespace zterm
