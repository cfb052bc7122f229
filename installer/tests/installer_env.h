// A wizard environment over temporary folders: a payload, a settings file, an autostart folder, a
// polkit folder, a recording service control and window closer, and recorded program starts.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "installer/manage_instal.h"
#include "installer_fixture.h"
#include "platform/autostart.h"
#include "platform/machine_settings.h"

namespace vardex::testing {

// Fake window closer that logs every call as text in `calls`. A class counts as open while its
// count in `open` is above zero. PostClose lowers that count only when `closes` is true, so
// setting `closes` to false keeps a window open however often it is asked.
class RecordingWindows : public IWindowCloser {
 public:
  bool Exists(const std::string& windowClass) override {
    calls.push_back("exists " + windowClass);
    // operator[] inserts a zero count for a class never set, so an unknown class reports as
    // absent.
    return open[windowClass] > 0;
  }
  void PostClose(const std::string& windowClass) override {
    calls.push_back("close " + windowClass);
    // Each close takes off one instance: a class set to 2 needs two closes before Exists turns
    // false.
    if (closes) --open[windowClass];
  }
  void Wait(int milliseconds) override { calls.push_back("wait " + std::to_string(milliseconds)); }

  std::map<std::string, int> open;
  bool closes = true;
  std::vector<std::string> calls;
};

struct TStarted {
  std::string program;
  std::vector<std::string> args;
};

// Builds a TInstallerEnv over the temporary folders. Its callbacks capture `this`, so this object
// must outlive the model that holds the env. unitProgram, packageFiles, space and startWorks are
// read when a callback runs. SettingsPath, OwnProgram, Args and the other plain values are taken
// when Env() is called, so tests change them before calling Start().
class InstallerEnv {
 public:
  InstallerEnv() {
    // The payload is version "2", so it differs in content from the version "1" that
    // InstallOldVersion lays down.
    MakePayload(payload, "2");
    WriteFile(payload + "/" + kPolkitPolicyFile,
              "<annotate key=\"org.freedesktop.policykit.exec.path\">/opt/Vardex/installer"
              "</annotate>\n<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true"
              "</annotate>\n");
    // Relaunch copies go below `temp`, and a test later checks that it is empty again.
    std::filesystem::create_directories(temp);
    // An autostart entry exists from the start, so removal can be seen deleting it and refused
    // steps can be seen keeping it.
    WriteAutostartEntry(dir / "autostart", "/bin/true");
  }

  TInstallerEnv Env() {
    TInstallerEnv env;
    env.SettingsPath = settings;
    env.Services = &services;
    env.ServiceProgram = [this] { return unitProgram; };
    env.PackageOwner = [this](const std::string& file) {
      const auto owner = packageFiles.find(file);
      // An empty string means that no package owns the file.
      return owner == packageFiles.end() ? std::string() : owner->second;
    };
    // Counts preparations of the service account: one after an install, none after a removal.
    env.PrepareServiceAccount = [this] { ++accountsPrepared; };
    env.AutostartFolder = dir / "autostart";
    env.PolkitActionsFolder = dir / "polkit";
    env.OwnProgram = ownProgram;
    env.TempFolder = temp;
    env.Args = args;
    env.DiskSpace = [this](const std::string& folder) {
      diskAskedFor = folder;
      return space;
    };
    env.Windows = &windows;
    env.StartProgram = [this](const std::string& p, const std::vector<std::string>& a) {
      started.push_back({p, a});
      // Setting startWorks to false makes every program start report failure.
      return startWorks;
    };
    env.StartAsDesktopUser = [this](const std::string& p, const std::vector<std::string>& a) {
      startedAsUser.push_back({p, a});
    };
    return env;
  }

  // Version 1 installed in `installed` with its list of installed entries, recorded in the
  // settings file.
  void InstallOldVersion() {
    MakePayload(installed, "1");
    WriteManifestOf(installed);
    // Stored with a trailing "/", which is the form the model reports back in PhysicalPatch.
    WriteMachineValue(settings, kInstallKey, kInstallPathValue, installed + "/");
  }
  std::string StoredInstallPath() const {
    return LoadMachineSettings(settings).ReadString(kInstallKey, kInstallPathValue, "<none>");
  }

  TempFolder dir;
  // These fields derive from `dir` and `payload`. Members initialise in declaration order, so
  // `dir` and `payload` must stay declared above them.
  std::string payload = dir / "release";
  std::string installed = dir / "Vardex";
  std::string settings = dir / "registry.ini";
  std::string temp = dir / "tmp";
  std::string ownProgram = payload + "/installer";
  std::string unitProgram;
  std::map<std::string, std::string> packageFiles;  // file -> the Debian package that owns it
  int accountsPrepared = 0;
  bool startWorks = true;
  std::vector<std::string> args;
  // The first value is the free space in MB and the second is shown in brackets: {10000, 20000}
  // renders as "10000,0 MB    (20000,0 MB)".
  TDiskSpace space{10000, 20000};
  std::string diskAskedFor;
  TestServiceControl services;
  RecordingWindows windows;
  std::vector<TStarted> started, startedAsUser;
};

}  // namespace vardex::testing
