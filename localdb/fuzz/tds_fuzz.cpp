// A client's bytes as vardex-localdb-server receives them, through packet framing, pre-login,
// login and the batches after it, on an engine over a scratch data folder.
//
// Input: one byte choosing the start (bit 0: a valid pre-login and login come first, so that the
// rest reaches the batch loop), then the client's bytes. A crash, a leak or a hang is a finding;
// every way the bytes can be wrong must end only this connection.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "connection.h"
#include "memory_stream.h"
#include "tds_client.h"

namespace {

using namespace localdb::tds;

std::shared_ptr<localdb::Server> Engine() {
  static const std::shared_ptr<localdb::Server> engine = [] {
    auto dir =
        std::filesystem::temp_directory_path() / ("localdb_tds_fuzz_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto e = localdb::Server::open(dir);
    e->connect("master")->execute("CREATE DATABASE db");
    return e;
  }();
  return engine;
}

void Append(std::vector<uint8_t>& out, MessageType type, const std::vector<uint8_t>& payload) {
  testing::MemoryStream s;
  writeMessage(s, type, payload, 4096);
  out.insert(out.end(), s.out.begin(), s.out.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> in;
  if (data[0] & 1) {
    Append(in, MessageType::PreLogin, testing::preLoginPayload(0));
    Append(in, MessageType::Login7, testing::login7Payload("fuzz", "pw", "db"));
  }
  in.insert(in.end(), data + 1, data + size);
  // The server's path: bytes put together into messages, each answered in turn until the
  // connection ends; replies are kept in memory.
  struct Replies : ReplyChannel {
    std::vector<uint8_t> out;
    bool write(std::vector<uint8_t> bytes, bool) override {
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
  } replies;
  ClientConnection connection(replies, Engine(), Credentials{"fuzz", "pw"});
  // The client has sent everything and leaves; a request still running a second later (a long
  // WAITFOR, say) learns of it as the server's reading side would tell it.
  std::jthread leaving([&connection](std::stop_token answered) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, answered, std::chrono::seconds(1), [] { return false; });
    if (!answered.stop_requested()) connection.cancel();
  });
  MessageAssembler assembler(kMaxMessageSize);
  try {
    for (size_t at = 0; at < in.size(); at += 64) {
      std::vector<TdsMessage> done;
      assembler.feed(in.data() + at, std::min<size_t>(64, in.size() - at), done);
      for (const TdsMessage& m : done) {
        if (m.type == MessageType::Attention && connection.loggedIn())
          connection.attentionArrived();
        if (!connection.handle(m)) return 0;
      }
    }
  } catch (const std::exception&) {
    // A broken client: only its connection ends.
  }
  return 0;
}
