// A fresh embedded database Vyroba per test, loaded with the host stand-in and, on request, the
// demo plant and the system's objects; reached in process or through ODBC (the parameter).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host_db/host_db.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "recording/dbobjects/db_struk_usr.h"
#include "recording/sql/sql.h"
#include "recording/sql/sql_literals.h"
#include "recording/sql/testing/backend_params.h"

namespace vardex::testing {

class LocalDBTest : public ::testing::TestWithParam<TSQLBackend> {
 protected:
  void SetUp() override {
    std::string sablona =
        (std::filesystem::path(::testing::TempDir()) / "dbobjects.XXXXXX").string();
    ASSERT_NE(mkdtemp(sablona.data()), nullptr);
    FSlozka = sablona;
    FBackend = std::make_unique<TLocalDBBackend>(GetParam(), FSlozka);
    Pripoj("master").ExecSQL("CREATE DATABASE Vyroba");
  }
  void TearDown() override {
    FSpojeni.clear();
    FBackend.reset();
    std::error_code ec;
    std::filesystem::remove_all(FSlozka, ec);
  }

  // A new connection to the database; Vyroba is made by SetUp, as on SQL Server through master.
  TSQL& Pripoj(const std::string& db = "Vyroba") {
    auto sql = std::make_unique<TSQL>();
    std::string chyba;
    if (!FBackend->Open(*sql, db, chyba)) throw std::runtime_error("connect: " + chyba);
    FSpojeni.push_back(std::move(sql));
    return *FSpojeni.back();
  }

  static void NahrajHostitele(TSQL& sql, bool demo) {
    for (const auto& s : hostdb::SchemaScripts()) sql.ExecSQL(s.Text);
    if (demo) sql.ExecSQL(hostdb::DemoDataScript().Text);
  }

  // Host stand-in, demo data, and the system's objects of both sections.
  TSQL& PripravVyrobu() {
    TSQL& sql = Pripoj();
    NahrajHostitele(sql, true);
    TestDBStrukSrv(sql, "");
    TestDBStrukUsr(sql);
    return sql;
  }

  static int64_t Cislo(TSQL& sql, const std::string& dotaz) {
    TVariant v;
    sql.SELECT(dotaz, {&v});
    return v.IsNullOrEmpty() ? -999999 : v.AsInt64();
  }
  static TVariant Hodnota(TSQL& sql, const std::string& dotaz) {
    TVariant v;
    sql.SELECT(dotaz, {&v});
    return v;
  }

  std::filesystem::path FSlozka;
  std::unique_ptr<TLocalDBBackend> FBackend;
  std::vector<std::unique_ptr<TSQL>> FSpojeni;
};

}  // namespace vardex::testing
