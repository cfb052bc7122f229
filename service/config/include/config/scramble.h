// The system's own scrambling of stored and transferred passwords. A scrambled value is "M"
// followed by decimal digits; scrambling the same text twice gives different values. This hides
// passwords from a casual look; it is not encryption.
#pragma once

#include <string>

namespace vardex {

// Keys of the system, fixed: the registry key for values in the machine settings, the challenge
// key for the remote login's challenge, the transfer key for the SQL password sent to a remote
// manager. Service and managers must agree on them.
extern const std::string kRegistryKey;   // 3 characters
extern const std::string kChallengeKey;  // 9 characters
extern const std::string kTransferKey;   // 4 characters

// What Unscramble answers for a value that does not unscramble (damaged, or another key).
// Never accept it as a password: see PasswordMatches.
extern const std::string kScrambleMarker;  // 16 characters

std::string Scramble(const std::string& key, const std::string& text);
// Reads the current form and the two older forms ("N" and without a format letter).
std::string Unscramble(const std::string& key, const std::string& data);

// A password check that never lets in the marker of an unreadable value nor an empty password.
bool PasswordMatches(const std::string& configured, const std::string& offered);

}  // namespace vardex
