#pragma once

#include "platform/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace Zovt::Extractor {

// The file name a member is written under once its folders are dropped; both '/' and '\' separate
// folders. Empty when the member has no name left to write ("", ".", "..", or a folder).
std::string flatName(std::string_view memberName);

// Writes every regular file member of the ZIP at archivePath straight into folder (created when
// missing), named by flatName() in UTF-8: names flagged as UTF-8 are kept, all others are read as
// code page 936. Each member goes through a temporary file that replaces its target only once the
// member was read in full and its CRC matched, so a damaged archive leaves no partial file.
Platform::Result<void> extractFlat(const std::filesystem::path &archivePath,
                                   const std::filesystem::path &folder);

} // namespace Zovt::Extractor
