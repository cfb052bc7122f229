// Qt's own texts, which the programs' dialogs show around their Czech texts.
#include "desktop/qt_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace vardex {
namespace {

QString Qt(const char* aContext, const char* aText) {
  return QCoreApplication::translate(aContext, aText);
}

TEST(QtTranslations, StandardButtonsAndDialogsReadCzech) {
  // The standard buttons (the remote password prompt's, the message boxes') and the folder
  // dialog of the wizard.
  struct Case {
    const char *context, *english, *czech;
  };
  const Case cases[] = {
      {"QPlatformTheme", "Cancel", "Zrušit"},
      {"QPlatformTheme", "&Yes", "&Ano"},
      {"QFileDialog", "New Folder", "Nová složka"},
  };
  for (const Case& c : cases) EXPECT_EQ(Qt(c.context, c.english), c.english);
  ASSERT_TRUE(InstallCzechQtTranslations(*QCoreApplication::instance()));
  for (const Case& c : cases) EXPECT_EQ(Qt(c.context, c.english).toStdString(), c.czech);
}

}  // namespace
}  // namespace vardex
