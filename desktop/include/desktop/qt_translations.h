// Qt's own texts (standard buttons, file and input dialogs, system error texts) in Czech, like
// every text of the programs themselves.
#pragma once

class QCoreApplication;

namespace vardex {

// Installs Qt's Czech catalogue from the system's Qt translations folder; false when it is not
// there (the programs then run with Qt's English texts).
bool InstallCzechQtTranslations(QCoreApplication& aApp);

}  // namespace vardex
