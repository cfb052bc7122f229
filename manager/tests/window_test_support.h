// Driving the manager's windows in a test: running the event loop until something holds, and
// answering the next modal window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

namespace vardex::windowtest {

// Runs the event loop until the condition holds; false when it never does within `wait`.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds wait = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Answers the next modal window (message box or dialog) as `answer` does.
inline void OnNextModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) return;
    timer->stop();
    timer->deleteLater();
    answer(w);
  });
  timer->start(10);
}

// With VARDEX_MANAGER_SCREENSHOTS naming a folder, saves the window there as name.png, to be
// looked at (run under Xvfb with QT_QPA_PLATFORM=xcb for the X server's rendering).
inline void SaveShot(QWidget* w, const char* name) {
  const QString folder = qEnvironmentVariable("VARDEX_MANAGER_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QCoreApplication::processEvents();
  w->grab().save(folder + "/" + name + ".png");
}

inline void Click(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    if (b->text() == text) return b->click();
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

// The dialog's control of that object name; a test failure when there is none.
template <class W>
W* Find(const QWidget& form, const char* name) {
  W* w = form.findChild<W*>(name);
  if (w == nullptr) ADD_FAILURE() << "no control " << name;
  return w;
}

inline uint16_t FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

}  // namespace vardex::windowtest
