// Window messages between the system's programs: a local socket named after the receiving
// window's class; a message is its number as text.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace vardex {

inline constexpr int kWmRestore = 1125;         // WM_USER + 101: a second start wakes the first
inline constexpr int kWmServiceRemoved = 1127;  // WM_USER + 103: to the tray manager

// Sends the message to the window listening under this name; false when there is none.
bool PostWindowMessage(const QString& aWindowClass, int aMessage);

// Receives the messages of one window class. Listen fails when a live window of the class
// already listens; a name left behind by a program that ended is taken over.
class TWindowMessageServer : public QObject {
  Q_OBJECT

 public:
  explicit TWindowMessageServer(std::function<void(int)> aHandler, QObject* aParent = nullptr);
  bool Listen(const QString& aWindowClass);

 private:
  QLocalServer FServer;
  std::function<void(int)> FHandler;
};

}  // namespace vardex
