/*
 * Maps each message kind to a Czech window title and an icon. It shows the text with CR and CRLF
 * turned into line feeds, and returns which button closed the box. A confirmation offers Ano, Ne
 * and Storno; every other kind has one OK button and always returns Ok. Potvrzeni reduces a
 * confirmation to a yes-or-no answer.
 */
#include "message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace vardex {

// Falls back to an empty title for any value outside the listed kinds.
QString TitulZpravy(TTypZpravy aTyp) {
  switch (aTyp) {
    case TTypZpravy::Upozorneni:
      return "Upozornění";
    case TTypZpravy::Chyba:
      return "Chyba";
    case TTypZpravy::Informace:
      return "Informace";
    case TTypZpravy::Potvrzeni:
      return "Potvrzení";
    case TTypZpravy::Oznameni:
      return "Vardex - Správce";
  }
  return {};
}

TOdpoved ZobrazZpravu(QWidget* aParent, TTypZpravy aTyp, const QString& aText) {
  QMessageBox box(aParent);
  box.setWindowTitle(TitulZpravy(aTyp));
  QString text = aText;
  // "\r\n" is replaced first, so a CRLF pair becomes one line break rather than two.
  text.replace("\r\n", "\n").replace('\r', '\n');
  box.setText(text);
  switch (aTyp) {
    case TTypZpravy::Upozorneni:
      box.setIcon(QMessageBox::Warning);
      break;
    case TTypZpravy::Chyba:
      box.setIcon(QMessageBox::Critical);
      break;
    case TTypZpravy::Potvrzeni:
      box.setIcon(QMessageBox::Question);
      break;
    // Informace, Oznameni and any other kind get the information icon.
    default:
      box.setIcon(QMessageBox::Information);
  }
  if (aTyp != TTypZpravy::Potvrzeni) {
    box.addButton("OK", QMessageBox::AcceptRole);
    box.exec();
    return TOdpoved::Ok;
  }
  QPushButton* ano = box.addButton("&Ano", QMessageBox::YesRole);
  QPushButton* ne = box.addButton("&Ne", QMessageBox::NoRole);
  QPushButton* storno = box.addButton("&Storno", QMessageBox::RejectRole);
  // Enter chooses Ano and Escape chooses Storno.
  box.setDefaultButton(ano);
  box.setEscapeButton(storno);
  box.exec();
  if (box.clickedButton() == ano) return TOdpoved::Ano;
  if (box.clickedButton() == ne) return TOdpoved::Ne;
  // Storno is also the answer when the box is closed by Escape or by the window's close button.
  return TOdpoved::Storno;
}

bool Potvrzeni(QWidget* aParent, const QString& aText) {
  return ZobrazZpravu(aParent, TTypZpravy::Potvrzeni, aText) == TOdpoved::Ano;
}

}  // namespace vardex
