// The manager's one message box: Czech titles by kind and the buttons "&Ano", "&Ne", "&Storno".
#pragma once

#include <QString>
#include <QWidget>

#include "manager/spravce.h"

namespace vardex {

enum class TOdpoved { Ano, Ne, Storno, Ok };

QString TitulZpravy(TTypZpravy aTyp);
// A confirmation asks with the three buttons; every other kind shows "OK". Line breaks of the
// system's texts (CR) are shown as line breaks.
TOdpoved ZobrazZpravu(QWidget* aParent, TTypZpravy aTyp, const QString& aText);
// True only for "&Ano".
bool Potvrzeni(QWidget* aParent, const QString& aText);

}  // namespace vardex
