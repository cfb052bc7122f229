/*
 * Keeps the local manager to one instance. Claim starts listening under kWindowClass; when that
 * fails it posts kWmRestore to the listener and returns false. Received kWmRestore and kWmClose
 * messages act on the window registered through SetWindow, and are ignored while none is set.
 */
#include "manager/single_instance.h"

namespace vardex {

namespace {
constexpr const char* kWindowClass = "TSpravceVardex";
}

TSpravceInstance::TSpravceInstance(QObject* aParent) : QObject(aParent) {
  connect(&FMessages, &TWindowMessageServer::Received, this, [this](int aMessage) {
    if (aMessage == kWmRestore && FWindow) FWindow->Restore();
    if (aMessage == kWmClose && FWindow) FWindow->close();
  });
}

bool TSpravceInstance::Claim() {
  if (FMessages.Listen(kWindowClass)) return true;
  PostWindowMessage(kWindowClass, kWmRestore);
  return false;
}

}  // namespace vardex
