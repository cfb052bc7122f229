/*
 * Picks how the wizard gains root rights and builds what each way needs. Running as root comes
 * first. A pkexec restart comes next, and it needs pkexec on the machine and an installed polkit
 * policy that names this very program and lets it open a window. Otherwise a message tells the
 * administrator how to start it.
 */
#include "elevation.h"

#include "installer/manage_instal.h"
#include "strini/text_file.h"

namespace vardex {

bool PolicyAllowsProgram(const std::string& policyFile, const std::string& program) {
  std::string policy;
  try {
    policy = ReadTextFile(policyFile);
  } catch (const std::exception&) {
    return false;
  }
  // Both annotations are looked up as literal text, so the program's path must appear in the
  // policy exactly as passed here; a policy file that cannot be read counts as no permission.
  return policy.find("org.freedesktop.policykit.exec.path\">" + program + "</annotate>") !=
             std::string::npos &&
         policy.find("org.freedesktop.policykit.exec.allow_gui\">true</annotate>") !=
             std::string::npos;
}

TElevation ChooseElevation(const TElevationFacts& facts) {
  if (facts.Root) return TElevation::elRoot;
  if (facts.PkexecFound &&
      PolicyAllowsProgram(facts.PolkitActionsFolder + "/" + kPolkitPolicyFile, facts.OwnProgram)) {
    return TElevation::elPkexec;
  }
  return TElevation::elMessage;
}

std::vector<std::string> PkexecArgv(const std::string& ownProgram,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pkexec", ownProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string ElevationMessage(const std::string& ownProgram) {
  return "Instalační program kopíruje soubory do systémových složek a ovládá řídící službu, proto "
         "potřebuje oprávnění správce (root).\n\n"
         "Spusťte ho v terminálu příkazem:\n\n    sudo \"" +
         ownProgram +
         "\"\n\n"
         "Po instalaci se instalační program ze složky aplikace spouští sám s ověřením správce "
         "(pkexec).";
}

}  // namespace vardex
