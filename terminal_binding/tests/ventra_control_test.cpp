/*
 * Runs the real TVentraControl over the library: default and changed properties, a refused second
 * server, and a server on a random loopback port where no terminal answers. It checks how
 * terminals are added, waits for the OnNewTerminal event through a condition variable, and checks
 * what TVentraTerminal and a repeated StopServer answer while nothing is connected.
 */
#include "terminal_binding/ventra_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "terminal_binding/ventra_terminal.h"

namespace vardex {
namespace {

TEST(VentraControl, PropertiesAndTheServingObject) {
  TVentraControl x;
  EXPECT_EQ(x.Port(), 1234);
  EXPECT_EQ(x.BroadcastAddr(), "192.168.1.255");
  EXPECT_TRUE(x.Broadcast());
  x.SetPort(4321);
  x.SetBroadcast(false);
  x.SetBroadcastAddr("10.0.0.255");
  EXPECT_EQ(x.Port(), 4321);
  EXPECT_FALSE(x.Broadcast());
  EXPECT_EQ(x.BroadcastAddr(), "10.0.0.255");
  EXPECT_EQ(x.GetVersion(), "1.20a1");

  TVentraControl second;  // only the first control object of a process serves
  EXPECT_EQ(second.InitServer(), -100);
  EXPECT_EQ(second.GetVersion(), "1.20a1");
}

TEST(VentraControl, TerminalsEventsAndTheWrapperOverTheLibrary) {
  TVentraControl x;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int32_t, std::string>> added;
  // The handler records under m and notifies cv, because the test waits on cv for the event
  // instead of expecting it during AddTerminal.
  x.OnNewTerminal = [&](TVentra* sender, int32_t id, const std::string& info) {
    EXPECT_EQ(sender, &x);
    std::lock_guard lock(m);
    added.emplace_back(id, info);
    cv.notify_all();
  };
  // Nothing listens on this loopback port; the control just keeps trying to connect.
  std::mt19937 rng(std::random_device{}());
  // A random port makes a clash with another run on the same machine less likely.
  x.SetPort(std::uniform_int_distribution<int>(30000, 60000)(rng));
  x.SetBroadcast(false);
  ASSERT_EQ(x.InitServer(), 0);
  ASSERT_EQ(x.StartServer(), 0);

  const int32_t id = x.AddTerminal("127.0.0.1");
  ASSERT_GE(id, 0);
  // Adding the same address again returns the id it already has.
  EXPECT_EQ(x.AddTerminal("127.0.0.1"), id);
  // 256 is out of range for an IPv4 octet, so the control refuses it with -181.
  EXPECT_EQ(x.AddTerminal("10.0.0.256"), -181);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !added.empty(); }));
    EXPECT_EQ(added.front(), std::make_pair(id, std::string("127.0.0.1")));
  }

  TTerminalBinding binding;
  binding.FIDTerm = id;
  binding.FRozliseniTerminalu = rt8x21;
  TVentraTerminal w(&x, &binding);
  EXPECT_EQ(w.BeginForm(1, 0), -109);  // not connected
  // The failed BeginForm leaves the geometry alone, because a font choice, and any fallback to
  // rt4x20, follows only a started form.
  EXPECT_EQ(binding.FRozliseniTerminalu, rt8x21);
  EXPECT_EQ(w.WriteToDisplay("x", true, rtNULL), -109);
  std::string ver, verdat;
  EXPECT_EQ(w.GetTerminalVersion(ver, verdat), 0);
  EXPECT_EQ(ver, "N/A");

  EXPECT_EQ(x.StopServer(), 0);
  EXPECT_EQ(x.StopServer(), -191);
}

}  // namespace
}  // namespace vardex
