/*
 * Builds the modal about dialog: a bold title above a form with the two version strings and the
 * program folder. The folder's label is a link to the folder's file URL, which the desktop's file
 * handler opens when it is clicked.
 */
#include "about_box.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace vardex {

TAboutBox::TAboutBox(const QString& coreVersion, const QString& interfaceVersion,
                     const QString& programFolder, QWidget* parent)
    : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("O programu");
  setModal(true);

  auto* title = new QLabel("<b>Vardex</b>", this);
  // Both the URL and the shown path are HTML-escaped, so a folder name containing & or < still
  // renders and links correctly.
  auto* folder = new QLabel(QString("<a href=\"%1\">%2</a>")
                                .arg(QUrl::fromLocalFile(programFolder).toString().toHtmlEscaped(),
                                     programFolder.toHtmlEscaped()),
                            this);
  folder->setObjectName("LabelSlozka");
  folder->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // Clicks on the link are handled here through QDesktopServices rather than by the label opening
  // links itself.
  connect(folder, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

  auto* core = new QLabel(coreVersion, this);
  core->setObjectName("LabelVerzeJadra");
  auto* ui = new QLabel(interfaceVersion, this);
  ui->setObjectName("LabelVerzeRozhrani");

  auto* form = new QFormLayout;
  form->addRow("Verze jádra:", core);
  form->addRow("Verze rozhraní:", ui);
  form->addRow("Složka programu:", folder);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // The dialog takes the size its contents need and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace vardex
