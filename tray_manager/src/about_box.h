// The about box of the managers: core version, interface version and the program's folder, whose
// label opens the folder.
#pragma once

#include <QDialog>
#include <QString>

namespace vardex {

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  TAboutBox(const QString& coreVersion, const QString& interfaceVersion,
            const QString& programFolder, QWidget* parent = nullptr);
};

}  // namespace vardex
