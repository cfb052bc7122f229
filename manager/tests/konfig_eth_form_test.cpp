// The terminal configuration editor on Qt's offscreen platform: what it shows for a parameters
// text, its dependency rules, and the text it writes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <random>

#include "konfig_eth_form.h"
#include "session/parametry.h"
#include "window_test_support.h"

namespace vardex {
namespace {

using windowtest::Find;
// Controls are found by object name, as the form names them.
QCheckBox* Box(const QWidget& f, const char* name) { return Find<QCheckBox>(f, name); }
QRadioButton* Radio(const QWidget& f, const char* name) { return Find<QRadioButton>(f, name); }

// Each line gets a CRLF, so {"1", "2"} becomes "1\r\n2\r\n".
std::string Text(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}
// Splits at CRLF and fails the test when the text does not end with one; "1\r\n2" gives {"1"} and
// stops with start 3, not 4.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text does not end with a line break";
  return lines;
}

// Tabs are identified by their index in PageControl.
bool TabShown(const QWidget& f, int tab) {
  return Find<QTabWidget>(f, "PageControl")->isTabVisible(tab);
}

// An empty text opens with the defaults: log-in by personal number, which keeps the card reader
// and the assignment mode disabled.
TEST(KonfigETHForm, CaptionAndOpeningOnAnEmptyText) {
  TKonfigETHForm f(nullptr, {}, "Lis 1 [10.0.0.7]", "");
  EXPECT_EQ(f.windowTitle().toStdString(), "Konfigurace - Lis 1 [10.0.0.7]");
  EXPECT_TRUE(Radio(f, "RadioOsobnimCislem")->isChecked());
  EXPECT_TRUE(Radio(f, "RadioButtonZahajUkonOper")->isChecked());
  EXPECT_TRUE(Box(f, "CheckBoxVstupZKlav")->isChecked());
  EXPECT_FALSE(Box(f, "CheckBoxVstupZCteckyKaret")->isEnabled());
  EXPECT_FALSE(Radio(f, "RadioButtonPrirazeniExtKodu")->isEnabled());
  for (int tab = 0; tab < 4; ++tab) EXPECT_TRUE(TabShown(f, tab)) << tab;
  auto* cas = Find<QComboBox>(f, "ComboBoxOper_SkutOdpracCas");
  EXPECT_EQ(cas->count(), 7);
  EXPECT_EQ(cas->itemText(3).toStdString(), "Evidovat [hod.min]");
  EXPECT_EQ(Find<QComboBox>(f, "ComboBoxOper_Prostoje")->itemText(2).toStdString(),
            "Evidovat pomocí čárového kódu");
}

TEST(KonfigETHForm, SwitchingToPersonalNumberDropsTheCardReaderAndTheAssignmentMode) {
  // Line n holds parameter n, hence the index pp... - 1; this text asks for external code, the
  // assignment mode and the card reader.
  std::vector<std::string> lines(46);
  lines[ppZpusobPrihlaseni - 1] = "1";
  lines[ppPracovniRezim - 1] = "2";
  lines[ppVstupCteckaKaret - 1] = "1";
  TKonfigETHForm f(nullptr, {}, "T", Text(lines));
  ASSERT_TRUE(Radio(f, "RadioButtonPrirazeniExtKodu")->isChecked());
  ASSERT_TRUE(Box(f, "CheckBoxVstupZCteckyKaret")->isChecked());
  EXPECT_FALSE(Box(f, "CheckBoxVstupZKlav")->isEnabled());
  EXPECT_FALSE(Box(f, "CheckBoxAutoOdhlaseni")->isEnabled());
  // In the assignment mode tabs 1 to 3 are hidden.
  for (int tab = 1; tab < 4; ++tab) EXPECT_FALSE(TabShown(f, tab)) << tab;

  // Switching to the personal number clears and disables the reader and the assignment mode,
  // leaving no working-mode radio checked.
  Radio(f, "RadioOsobnimCislem")->click();
  EXPECT_FALSE(Box(f, "CheckBoxVstupZCteckyKaret")->isChecked());
  EXPECT_FALSE(Box(f, "CheckBoxVstupZCteckyKaret")->isEnabled());
  EXPECT_FALSE(Radio(f, "RadioButtonPrirazeniExtKodu")->isChecked());
  EXPECT_FALSE(Radio(f, "RadioButtonPrirazeniExtKodu")->isEnabled());
  for (const char* name :
       {"RadioButtonZahajUkonOper", "RadioButtonUkonOper", "RadioButtonPrirazeniExtKodu"})
    EXPECT_FALSE(Radio(f, name)->isChecked()) << name;
  EXPECT_TRUE(Box(f, "CheckBoxVstupZKlav")->isEnabled());  // the reader is off again
  for (int tab = 1; tab < 4; ++tab) EXPECT_FALSE(TabShown(f, tab)) << tab;

  const std::string out = f.Parametry();
  // With no mode checked the working mode is written as 3.
  EXPECT_EQ(ParamText(out, ppPracovniRezim), "3");
  EXPECT_EQ(ParamText(out, ppZpusobPrihlaseni), "0");
  EXPECT_EQ(ParamText(out, ppVstupCteckaKaret), "0");

  // Choosing a mode again brings the tabs back; the one for end only hides the downtimes.
  Radio(f, "RadioButtonUkonOper")->click();
  for (int tab = 1; tab < 4; ++tab) EXPECT_TRUE(TabShown(f, tab)) << tab;
  EXPECT_TRUE(Box(f, "CheckBoxAutoOdhlaseni")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>(f, "ComboBoxOper_SkutOdpracCas")->isHidden());
  EXPECT_TRUE(Find<QComboBox>(f, "ComboBoxOper_Prostoje")->isHidden());
  EXPECT_TRUE(Find<QComboBox>(f, "ComboBoxOper_KalendarPreruseni")->isHidden());
  EXPECT_TRUE(Box(f, "CheckBoxOper_ProstojePoOperacich")->isHidden());
  // The beginning mode shows the downtime controls and hides the worked-time combo, the reverse of
  // the mode for end.
  Radio(f, "RadioButtonZahajUkonOper")->click();
  EXPECT_TRUE(Find<QComboBox>(f, "ComboBoxOper_SkutOdpracCas")->isHidden());
  EXPECT_FALSE(Find<QComboBox>(f, "ComboBoxOper_Prostoje")->isHidden());
  EXPECT_FALSE(Find<QLineEdit>(f, "EditOper_PrefixProstoju")->isHidden());
}

TEST(KonfigETHForm, TheCardReaderTakesOverFromKeyboardAndScanner) {
  // Keyboard input on and log-in by external code, which the reader needs; the scanner box is
  // ticked by its default.
  TKonfigETHForm f(nullptr, {}, "T", "1\r\n1\r\n0\r\n");
  QCheckBox* ctecka = Box(f, "CheckBoxVstupZCteckyKaret");
  ASSERT_TRUE(ctecka->isEnabled());
  ASSERT_TRUE(Box(f, "CheckBoxVstupZKlav")->isChecked());
  ASSERT_TRUE(Box(f, "CheckBoxVstupSnimacCarKodu")->isChecked());
  // Ticking the reader clears and disables both other inputs.
  ctecka->click();
  for (const char* name : {"CheckBoxVstupZKlav", "CheckBoxVstupSnimacCarKodu"}) {
    EXPECT_FALSE(Box(f, name)->isChecked()) << name;
    EXPECT_FALSE(Box(f, name)->isEnabled()) << name;
  }
  // Unticking the reader enables the keyboard again but leaves it unticked.
  ctecka->click();
  EXPECT_TRUE(Box(f, "CheckBoxVstupZKlav")->isEnabled());
  EXPECT_FALSE(Box(f, "CheckBoxVstupZKlav")->isChecked());
}

TEST(KonfigETHForm, DocumentRealisationNeedsItsGenerateBox) {
  // A realisation box is enabled only while a generate box of its own group is ticked, and
  // unticking that box also clears it.
  TKonfigETHForm f(nullptr, {}, "T", "");
  QCheckBox* real = Box(f, "CheckBoxGenerVydejMatAPol_Real");
  EXPECT_FALSE(real->isEnabled());
  Box(f, "CheckBoxGenerVydejPol")->click();  // either box of the first group will do
  ASSERT_TRUE(real->isEnabled());
  real->click();
  Box(f, "CheckBoxGenerVydejPol")->click();
  EXPECT_FALSE(real->isEnabled());
  EXPECT_FALSE(real->isChecked());
  // Each realisation box follows only its own group, so the stock-receipt one stays disabled.
  Box(f, "CheckBoxGenerPrijemVedProd")->click();
  EXPECT_TRUE(Box(f, "CheckBoxGenerPrijemVedProd_Real")->isEnabled());
  EXPECT_FALSE(Box(f, "CheckBoxGenerPrijemNaSklad_Real")->isEnabled());
}

TEST(KonfigETHForm, AFewLinesAreSavedAsAllLinesWithTheDefaults) {
  // A short text with no final line break still opens: the missing parameters take their defaults,
  // and the written text always has all 46 lines.
  TKonfigETHForm f(nullptr, {}, "T", "1\r\n1\r\n1");
  EXPECT_TRUE(Radio(f, "RadioExternimKodem")->isChecked());
  EXPECT_TRUE(Radio(f, "RadioButtonUkonOper")->isChecked());
  // Parameters 1-3 as given; the rest the defaults, line 11 empty.
  const std::vector<std::string> expected{
      "1", "1", "1", "0", "0", "0", "0", "0", "1", "0",  // 1-10
      "",  "0", "0", "0", "0", "",  "0", "0", "0", "0",  // 11-20
      "0", "0", "0", "0", "0", "0", "",  "",  "0", "0",  // 21-30
      "0", "0", "1", "0", "0", "1", "0", "0", "0", "0",  // 31-40
      "0", "",  "0", "0", "0", "0"};                     // 41-46
  EXPECT_EQ(Lines(f.Parametry()), expected);
}

TEST(KonfigETHForm, ACalendarNotInTheListIsKept) {
  // Sixteen lines make the calendar the last parameter given.
  std::vector<std::string> lines(16);
  lines[ppOperKalendarPreruseni - 1] = "Vlastni";
  TKonfigETHForm f(nullptr, {"K-Dilna", "K-Sklad"}, "T", Text(lines));
  f.show();
  auto* kalendar = Find<QComboBox>(f, "ComboBoxOper_KalendarPreruseni");
  // The list holds an empty item and the two given calendars; a calendar not among them is shown
  // as the current text and written back unchanged.
  ASSERT_EQ(kalendar->count(), 3);
  EXPECT_EQ(kalendar->itemText(0).toStdString(), "");
  EXPECT_EQ(kalendar->itemText(2).toStdString(), "K-Sklad");
  EXPECT_EQ(kalendar->currentText().toStdString(), "Vlastni");
  EXPECT_EQ(ParamText(f.Parametry(), ppOperKalendarPreruseni), "Vlastni");
  kalendar->setCurrentIndex(1);
  EXPECT_EQ(ParamText(f.Parametry(), ppOperKalendarPreruseni), "K-Dilna");
  // Typed with blanks around it, it is written and shown again as typed.
  kalendar->lineEdit()->clear();
  // The combo is editable, so the text is typed into its line edit.
  QTest::keyClicks(kalendar->lineEdit(), " PAUZY  ");
  const std::string written = f.Parametry();
  EXPECT_EQ(Lines(written).at(ppOperKalendarPreruseni - 1), " PAUZY  ");
  f.hide();
  // Opened again with its own written text, the form writes the same text back.
  TKonfigETHForm again(nullptr, {"K-Dilna"}, "T", written);
  again.show();
  EXPECT_EQ(Find<QComboBox>(again, "ComboBoxOper_KalendarPreruseni")->currentText().toStdString(),
            " PAUZY  ");
  EXPECT_EQ(again.Parametry(), written);
}

// The value a control shows, as the parameter's reader would give it.
std::string Shown(const QWidget& f, int n) {
  // Log-in is read from one radio: 1 for external code, else 0; the working mode is the index of
  // the checked mode radio, or 3 when none is.
  if (n == ppZpusobPrihlaseni) return Radio(f, "RadioExternimKodem")->isChecked() ? "1" : "0";
  if (n == ppPracovniRezim) {
    const char* rezimy[] = {"RadioButtonZahajUkonOper", "RadioButtonUkonOper",
                            "RadioButtonPrirazeniExtKodu"};
    for (int i = 0; i < 3; ++i)
      if (Radio(f, rezimy[i])->isChecked()) return std::to_string(i);
    return "3";
  }
  // The controls of the other parameters, by their numbers.
  static const std::map<int, const char*> kControls{
      {1, "CheckBoxVstupZKlav"},
      {4, "ComboBoxOper_Prostoje"},
      {5, "CheckBoxOper_OpravZmet"},
      {6, "CheckBoxOper_NeopravZmet"},
      {7, "ComboBoxOper_EvidZavad"},
      {8, "ComboBoxOper_SkutOdpracCas"},
      {9, "CheckBoxVstupSnimacCarKodu"},
      {10, "CheckBoxVstupZCteckyKaret"},
      {12, "CheckBoxOper_TBCOnlyOne"},
      {13, "CheckBoxOper_RezimViceStrojoveObsluhy"},
      {14, "ComboBoxOper_ZiveKusy"},
      {15, "CheckBoxOper_ZmetkyIO"},
      {16, "ComboBoxOper_KalendarPreruseni"},
      {17, "ComboBoxOper_TypEvidMnozstvi"},
      {18, "CheckBoxGenerVydejMat"},
      {19, "CheckBoxGenerVydejMatAPol_Real"},
      {20, "CheckBoxGenerPrijemZmetku"},
      {21, "CheckBoxGenerPrijemZmetku_Real"},
      {22, "CheckBoxGenerPrijemNaSklad"},
      {23, "CheckBoxGenerPrijemNaSklad_Real"},
      {24, "CheckBoxGenerPrijemVedProd"},
      {25, "CheckBoxGenerPrijemVedProd_Real"},
      {26, "CheckBoxGenerPrimyPrevodDoNadrizCelku"},
      {27, "EditOper_PrefixZavad"},
      {28, "EditOper_PrefixProstoju"},
      {29, "CheckBoxOper_ProstojePoOperacich"},
      {30, "CheckBoxOper_Stroj"},
      {31, "CheckBoxGenerVydejPol"},
      {32, "CheckBoxOper_RezimViceLidiNaOperaci"},
      {33, "CheckBoxAutoOdhlaseni"},
      {34, "CheckBoxOper_Smena"},
      {35, "CheckBoxOper_RezimRozpisuZavad"},
      {36, "CheckBoxOper_PovolitEvid"},
      {37, "CheckBoxKoop_PovolitEvid"},
      {38, "CheckBoxKoop_OpravZmet"},
      {39, "CheckBoxKoop_ZmetkyIO"},
      {40, "CheckBoxKoop_NeopravZmet"},
      {41, "ComboBoxKoop_EvidZavad"},
      {42, "EditKoop_PrefixZavad"},
      {43, "ComboBoxKoop_ZiveKusy"},
      {44, "CheckBoxKoop_RezimRozpisuZavad"},
      {45, "ComboBoxOper_VyrCislo"},
      {46, "ComboBoxKoop_VyrCislo"},
  };
  // at() throws for a number with no control; check boxes give 1 or 0, editable combos their
  // trimmed text, other combos their index, line edits their trimmed text.
  QWidget* w = Find<QWidget>(f, kControls.at(n));
  if (auto* box = qobject_cast<QCheckBox*>(w)) return box->isChecked() ? "1" : "0";
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    return combo->isEditable() ? combo->currentText().trimmed().toStdString()
                               : std::to_string(combo->currentIndex());
  }
  return qobject_cast<QLineEdit*>(w)->text().trimmed().toStdString();
}

// What the readers make of parameter n of a text.
std::string Read(const std::string& text, int n) {
  // The reader is chosen by the parameter's kind in its description.
  switch (PopisParametru(n).Druh) {
    case TDruhParametru::dpPriznak:
      return ParamPriznak(text, n) ? "1" : "0";
    case TDruhParametru::dpVolba:
      return std::to_string(ParamVolba(text, n));
    default:
      return ParamText(text, n);
  }
}

// A text whose values no dependency rule changes: external code, no card reader, a working mode
// that shows every tab, every document generated. The rest is random.
std::string RandomText(std::mt19937& rng) {
  // Gives a number from 0 to max as text, for example 0, 1 or 2 for max 2.
  auto pick = [&](int max) { return std::to_string(rng() % static_cast<unsigned>(max + 1)); };
  const char* prefixy[] = {"", "Z", "AB12", "PRST5"};
  const char* kalendare[] = {"", "K-Dilna", "Vlastni12"};
  std::vector<std::string> lines(46);
  for (int n = 1; n <= 46; ++n) {
    const TPopisParametru& p = PopisParametru(n);
    std::string& v = lines[static_cast<size_t>(n - 1)];
    // Flags and choices get a value up to their highest allowed one, texts one of the prefixes.
    if (p.Druh == TDruhParametru::dpPriznak || p.Druh == TDruhParametru::dpVolba)
      v = pick(p.Nejvyssi);
    if (p.Druh == TDruhParametru::dpText) v = prefixy[rng() % 4];
  }
  lines[ppOperKalendarPreruseni - 1] = kalendare[rng() % 3];
  lines[ppZpusobPrihlaseni - 1] = "1";
  lines[ppVstupCteckaKaret - 1] = "0";
  // Only mode 0 or 1: the assignment mode would hide tabs.
  lines[ppPracovniRezim - 1] = pick(1);
  // Ticking these generate boxes keeps every realisation box enabled, so its random value
  // survives.
  for (int n : {18, 20, 22, 24, 31}) lines[static_cast<size_t>(n - 1)] = "1";
  return Text(lines);
}

TEST(KonfigETHForm, EveryParameterReadsBackAsShown) {
  // A fixed seed makes the random texts the same on every run.
  std::mt19937 rng(1311);
  // The hand-made inputs hold a non-number, out-of-range, negative, padded and empty values and a
  // missing final break; only their written text is compared with the form.
  std::vector<std::string> inputs{"", "x\r\n7\r\n-1\r\n 9 \r\n\r\n2", "0\r\n1\r\n2\r\n"};
  for (int i = 0; i < 25; ++i) inputs.push_back(RandomText(rng));
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& in = inputs[i];
    TKonfigETHForm f(nullptr, {"K-Dilna"}, "T", in);
    const std::string out = f.Parametry();
    ASSERT_EQ(Lines(out).size(), 46u) << i;
    EXPECT_EQ(Lines(out)[10], "") << i;
    for (int n = 1; n <= 46; ++n) {
      // The unused parameter has no control to compare with.
      if (n == ppNepouzity) continue;
      EXPECT_EQ(Read(out, n), Shown(f, n)) << "input " << i << ", parameter " << n;
      // The random texts are chosen so that the dialog shows exactly what they hold.
      if (i >= 3) {
        EXPECT_EQ(Shown(f, n), Read(in, n)) << "input " << i << ", parameter " << n;
      }
    }
  }
}

}  // namespace
}  // namespace vardex
