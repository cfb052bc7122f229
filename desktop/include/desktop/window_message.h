// Window messages between the programs of one desktop session: a program's window class names a
// local socket in the session's runtime folder, and a message is its number as text.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace vardex {

inline constexpr int kWmClose = 16;             // the installer closes the window
inline constexpr int kWmRestore = 1125;         // a second manager window wakes the first
inline constexpr int kWmServiceRemoved = 1127;  // the service was removed: the tray manager ends

// $XDG_RUNTIME_DIR/<class>, or the temporary folder with the user id appended when the session has
// no runtime folder: one socket per user session, never shared between users.
QString WindowMessageSocketPath(const QString& windowClass);

// Whether a window of this class exists in the session (it accepts a connection).
bool WindowExists(const QString& windowClass);
// Posts the message to the window of this class; false when there is none.
bool PostWindowMessage(const QString& windowClass, int message);
// The same for a window's socket given by its path, as the installer reaches the windows of every
// desktop session.
bool WindowSocketAlive(const QString& socketPath);
bool PostWindowMessageTo(const QString& socketPath, int message);

// The receiving end, owned by the window of that class.
class TWindowMessageServer : public QObject {
  Q_OBJECT
 public:
  explicit TWindowMessageServer(QObject* parent = nullptr);
  // False when a live window of this class already listens, or the socket cannot be made; a
  // socket left behind by a program that has ended is taken over.
  bool Listen(const QString& windowClass);

 signals:
  void Received(int message);

 private:
  void Accept();

  QLocalServer FServer;
};

}  // namespace vardex
