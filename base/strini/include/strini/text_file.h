// Whole-file text reading and writing for settings files.
#pragma once

#include <sys/types.h>
#include <string>

namespace vardex {

// The file's bytes as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 (either byte order, by
// its mark) is converted; anything else is taken as it is. Raises std::system_error.
std::string ReadTextFile(const std::string& file_name);

// Replaces the file's content in one step: the bytes go to a temporary file in the same folder,
// which is flushed to disk and renamed over the file. A failure at any step leaves the previous
// file as it was and raises std::system_error. A new file gets `mode`, an existing one keeps its
// permissions.
void WriteFileAtomically(const std::string& file_name, const std::string& bytes,
                         mode_t mode = 0644);

}  // namespace vardex
