#pragma once

#include <string>
#include <string_view>

namespace Zovt::Extractor {

// The stored name in UTF-8: kept when flagged as UTF-8, read as code page 936 otherwise. A name that
// is not valid in its encoding comes back as its raw bytes, since a file name is bytes in the end.
std::string decodeName(std::string_view stored, bool utf8Flag);

// The file name a member is written under once its folders are dropped; both '/' and '\' separate
// folders. Empty when the member has no name left to write ("", ".", "..", or a folder).
std::string flatName(std::string_view memberName);

// A name made safe for one line of a report: bytes that are not UTF-8, and control characters,
// appear as \xNN; past maxSize bytes it is cut and ends in "...".
std::string displayName(std::string_view name, std::size_t maxSize = std::string::npos);

bool isValidUtf8(std::string_view text);

} // namespace Zovt::Extractor
