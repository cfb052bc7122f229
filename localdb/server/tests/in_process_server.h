// For the server's tests: an engine over a scratch data folder with database "db", served by a
// listener on a loopback port from a thread of its own, until destroyed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "listener.h"
#include "tds_client.h"

namespace localdb::tds::testing {

inline constexpr const char* kTestLogin = "vardex";
inline constexpr const char* kTestPassword = "Tajné heslo";

class InProcessServer {
 public:
  explicit InProcessServer(const std::string& name, ListenerLimits limits = {})
      : dir_(std::filesystem::temp_directory_path() /
             ("localdb_tds_" + std::to_string(::getpid()) + "_" + name)) {
    std::filesystem::remove_all(dir_);
    engine_ = Server::open(dir_);
    engine_->connect("master")->execute("CREATE DATABASE db");
    listener_ = std::make_unique<Listener>(engine_, Credentials{kTestLogin, kTestPassword},
                                           "127.0.0.1", 0, limits);
    thread_ = std::thread([this] { listener_->run(); });
  }
  ~InProcessServer() {
    listener_->stop();
    thread_.join();
    listener_.reset();
    std::filesystem::remove_all(dir_);
  }
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  uint16_t port() const { return listener_->port(); }
  const std::filesystem::path& dir() const { return dir_; }
  const std::shared_ptr<Server>& engine() const { return engine_; }
  // A logged-in client of "db"; the test fails when the login does.
  std::unique_ptr<Client> loggedIn() const {
    auto c = std::make_unique<Client>(port());
    EXPECT_TRUE(c->login(kTestLogin, kTestPassword, "db").loginAck);
    return c;
  }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<Server> engine_;
  std::unique_ptr<Listener> listener_;
  std::thread thread_;
};

}  // namespace localdb::tds::testing
