// vardex: without a switch the service, with "Konf" or "R" the manager window (the program
// vardex-manager in the program folder, which makes the checks of its mode itself).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "config/connection_settings.h"
#include "platform/event_log.h"
#include "platform/machine_settings.h"
#include "platform/process.h"
#include "platform/service_unit.h"
#include "platform/settings_lock.h"
#include "recording/error_texts/sql_hlasky.h"
#include "service/command_line.h"
#include "service/session_hooks.h"
#include "service/vardex_service.h"

namespace {

using namespace vardex;

int RunManager(const std::string& folder, char** argv) {
  const std::string manager = folder + "/vardex-manager";
  std::vector<char*> args{const_cast<char*>(manager.c_str())};
  for (char** a = argv + 1; *a != nullptr; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execv(manager.c_str(), args.data());
  std::cerr << "vardex: " << manager << " cannot be started\n";
  return 1;
}

// Two services on one settings file would take each other's terminals over and over: the later
// start ends before it touches a terminal, and says why.
std::string RefusedStart(const std::exception& e) {
  if (const auto* held = dynamic_cast<const SettingsLockHeld*>(&e)) {
    std::string text = "Vardex se nespustil: se stejným nastavením (" + MachineSettingsPath() +
                       ") už běží jiná služba Vardex";
    if (held->holder() > 0) text += " (proces " + std::to_string(held->holder()) + ")";
    return text + ". Dvě služby by si navzájem braly terminály.";
  }
  return "Vardex se nespustil: nastavení " + MachineSettingsPath() +
         " nelze zamknout pro jednu službu.\r" + e.what();
}

int RunService(const TCommandLine& cl, const TStrIniFile& sqlMsg) {
  // SIGTERM and SIGINT are the service manager's stop request; one thread waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);  // ends the waiting thread after the service has ended
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<TSessionHooks> hooks = CreateSessionHooks();
  EventLogWriter eventLog;
  std::unique_ptr<SettingsLock> settingsLock;
  try {
    settingsLock = std::make_unique<SettingsLock>(MachineSettingsPath());
  } catch (const std::exception& e) {
    const std::string text = RefusedStart(e);
    eventLog.LogMessage("\r" + text);
    std::cerr << "vardex: " << text << "\n";
    return 1;
  }
  TServiceOptions options;
  options.NoLock = cl.NoLock;
  TVardexService service(ReadConnectionSettings(), *hooks, eventLog, sqlMsg, options);
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig != SIGUSR1) service.RequestStop();
  });
  const bool started = service.Run();
  pthread_kill(waiter.native_handle(), SIGUSR1);
  waiter.join();
  // A requested stop ends well; a service that had to stop itself failed, and systemd restarts
  // it; incomplete settings are not worth a restart.
  const int status = !started ? kExitNotConfigured : service.EndedOnFailure() ? 1 : 0;
  if (service.HandlersStillRunning()) {
    // A session call still hangs after the bounded wait: the process ends without waiting for it.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine cl = ParseCommandLine(args);
  const std::string folder = ProgramFolder();
  TStrIniFile sqlMsg;
  LoadSQLMsg(sqlMsg);

  switch (cl.Mode) {
    case TProgramMode::pmEnd:
      return 0;
    case TProgramMode::pmLocalManager:
    case TProgramMode::pmRemoteManager:
      return RunManager(folder, argv);
    case TProgramMode::pmService:
      if (!CheckPrerequisites(MachinePrerequisites(folder))) return 1;
      return RunService(cl, sqlMsg);
  }
  return 1;
}
