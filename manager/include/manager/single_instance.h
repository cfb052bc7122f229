// The local manager runs once per desktop session. The first start owns the window-message socket
// of the class TSpravceVardex: it restores its window on 1125 and closes it when asked to; a later
// start posts 1125 to it and ends without a window.
#pragma once

#include <QObject>
#include <QPointer>

#include "desktop/window_message.h"
#include "manager/spravce_window.h"

namespace vardex {

class TSpravceInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSpravceInstance(QObject* aParent = nullptr);

  // False when a manager already runs: it has been told to restore its window.
  bool Claim();
  // The window restored or closed; it may go before this object.
  void SetWindow(TSpravceVardex* aWindow) { FWindow = aWindow; }

 private:
  TWindowMessageServer FMessages;
  QPointer<TSpravceVardex> FWindow;
};

}  // namespace vardex
