// A plant for session tests: the embedded database with the host stand-in's demo data and the
// system's objects, terminals of one database over a control substitute that keeps every form
// and message it was given, and a worker's hands: answers typed, scanned and pressed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_ventra.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/testing/localdb_backend.h"
#include "session/engine/main_usr_data.h"
#include "session/parametry.h"
#include "session/terminal.h"

namespace vardex::testing {

// One form as the terminal got it: an item per line ("T|text", "E|size|default|flags",
// "B|result|caption|flags", "K|key|result|flags", "S|text", "C|active|values|flags").
using TFormular = std::vector<std::string>;

// The control substitute that keeps, per terminal, the last form sent, the text written to the
// display since its last clearing, and the sounds played.
class TDispleje : public FakeVentra {
 public:
  struct TDisplej {
    TFormular Sestavovany;
    int Fid = -1;
    TFormular Formular;  // the last form sent
    int FormularFid = -1;
    int Odeslano = 0;                 // forms sent
    std::string Text;                 // written to the display since it was last cleared
    std::vector<std::string> Zpravy;  // every text that was written
    std::vector<std::string> Zvuky;
    bool BezGrafiky = false;  // a 4 x 20 character display
  };

  TDisplej& Displej(int32_t id) {
    std::lock_guard lock(FZamek);
    return FDispleje[id];
  }

  int32_t BeginForm(int32_t id, int32_t fid, int32_t flags) override {
    std::lock_guard lock(FZamek);
    FDispleje[id].Sestavovany.clear();
    FDispleje[id].Fid = fid;
    return FakeVentra::BeginForm(id, fid, flags);
  }
  int32_t FormChooseFont(int32_t id, int32_t font) override {
    FakeVentra::FormChooseFont(id, font);
    return Displej(id).BezGrafiky ? -200 : 0;
  }
  int32_t SendForm(int32_t id, int32_t active) override {
    {
      std::lock_guard lock(FZamek);
      TDisplej& d = FDispleje[id];
      d.Formular = d.Sestavovany;
      d.FormularFid = d.Fid;
      ++d.Odeslano;
    }
    return FakeVentra::SendForm(id, active);
  }
  int32_t FormPutText(int32_t id, const std::string& s) override {
    Pridej(id, "T|" + s);
    return FakeVentra::FormPutText(id, s);
  }
  int32_t FormPutEditBox(int32_t id, int32_t size, const std::string& def, int32_t f) override {
    Pridej(id, "E|" + std::to_string(size) + "|" + def + "|" + std::to_string(f));
    return FakeVentra::FormPutEditBox(id, size, def, f);
  }
  int32_t FormPutButton(int32_t id, int32_t x, const std::string& s, int32_t f) override {
    Pridej(id, "B|" + std::to_string(x) + "|" + s + "|" + std::to_string(f));
    return FakeVentra::FormPutButton(id, x, s, f);
  }
  int32_t FormPutComboBox(int32_t id, int32_t a, const std::string& v, int32_t f) override {
    Pridej(id, "C|" + std::to_string(a) + "|" + v + "|" + std::to_string(f));
    return FakeVentra::FormPutComboBox(id, a, v, f);
  }
  int32_t FormPutSpecial(int32_t id, const std::string& s) override {
    Pridej(id, "S|" + s);
    return FakeVentra::FormPutSpecial(id, s);
  }
  int32_t FormKeybCommand(int32_t id, int32_t key, int32_t index, int32_t flags) override {
    Pridej(id,
           "K|" + std::to_string(key) + "|" + std::to_string(index) + "|" + std::to_string(flags));
    return FakeVentra::FormKeybCommand(id, key, index, flags);
  }
  int32_t WriteToDisplay(int32_t id, const std::string& s) override {
    {
      std::lock_guard lock(FZamek);
      TDisplej& d = FDispleje[id];
      if (s == "\x1bt\x1bh") {
        d.Text.clear();
      } else {
        d.Text += s;
        if (!d.Zpravy.empty() && d.Text.size() > s.size() && d.Zpravy.back() + s == d.Text) {
          d.Zpravy.back() = d.Text;  // the next piece of a long text
        } else {
          d.Zpravy.push_back(d.Text);
        }
      }
    }
    return FakeVentra::WriteToDisplay(id, s);
  }
  int32_t PlaySound(int32_t id, const std::string& s) override {
    Pridej(id, "");
    {
      std::lock_guard lock(FZamek);
      FDispleje[id].Zvuky.push_back(s);
    }
    return FakeVentra::PlaySound(id, s);
  }

 private:
  void Pridej(int32_t id, const std::string& polozka) {
    if (polozka.empty()) return;
    std::lock_guard lock(FZamek);
    FDispleje[id].Sestavovany.push_back(polozka);
  }

  std::mutex FZamek;
  std::map<int32_t, TDisplej> FDispleje;
};

// A fresh copy of the demo plant's database for each test.
class TDatabaze {
 public:
  TDatabaze() = default;
  ~TDatabaze();
  TDatabaze(const TDatabaze&) = delete;
  TDatabaze& operator=(const TDatabaze&) = delete;

  // A fresh copy of the demo plant, reached in process or through ODBC from the TDS server.
  void Otevri(TSQLBackend backend);
  // Empty when the plant could be loaded; else why not.
  const std::string& Chyba() const { return FChyba; }
  TMultiThreadSQL& Pool() { return *FPool; }
  // The first column of the first row; -999999 for no row or NULL.
  int64_t Cislo(const std::string& dotaz);
  std::string Text(const std::string& dotaz);
  int64_t Radku(const std::string& tabulka, const std::string& kde = "1=1");

 private:
  std::string FSlozka;
  std::string FChyba;
  std::unique_ptr<TLocalDBBackend> FBackend;
  std::unique_ptr<TMultiThreadSQL> FPool;
};

// One terminal of the plant and a worker in front of it.
class TTerminalTestu {
 public:
  TTerminalTestu(TTerminal* t, TDispleje& x) : T(t), X(x) {}

  // The terminal connects: a new session.
  void Pripoj();
  void Odpoj();
  // An answer of the session form.
  void Odpovez(int32_t code, const std::string& text = "");
  void Napis(const std::string& text) { Odpovez(64, text); }  // edit box confirmed
  // A button or a key of the last form, which must offer that result.
  void Stiskni(int32_t code);
  void Potvrd();  // OK of an information form (form 127)
  // The terminal is back within the disconnect time-out.
  void Obnov();

  TMainUsrData& Sezeni() const { return *SessionOf(T); }
  TAkce Akce() const { return Sezeni().Akce(); }
  TFaze Faze() const { return Sezeni().Faze(); }
  const TFormular& Formular() const { return X.Displej(T->IDTerm()).Formular; }
  int FormularFid() const { return X.Displej(T->IDTerm()).FormularFid; }
  int Odeslano() const { return X.Displej(T->IDTerm()).Odeslano; }
  // Text items of the last form, in order, each trimmed of blanks at the right.
  std::vector<std::string> Texty() const;
  bool Obsahuje(const std::string& polozka) const;
  bool Nabizi(int32_t vysledek) const;  // a button or a key of the last form gives that result
  // Every message written to the display since the last call, the busy screen left out.
  std::vector<std::string> Zpravy();
  std::string PosledniZprava();
  std::vector<std::string> Zvuky() const { return X.Displej(T->IDTerm()).Zvuky; }
  std::vector<int> Cekani() const { return FCekani; }

  TTerminal* const T;
  TDispleje& X;

 private:
  size_t FPrectenoZprav = 0;
  std::vector<int> FCekani;
};

// Parameters text from a map of parameter number to value.
std::string Parametry(const std::map<int, std::string>& hodnoty);

}  // namespace vardex::testing
