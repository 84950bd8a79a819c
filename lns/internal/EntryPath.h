#pragma once
// Checks on entry names before they become paths on disk: a name from an
// archive must never reach outside the folder it is unpacked into.

#include <string>
#include <string_view>
#include <vector>

namespace LNS {

// The segments of a path split at '/' and '\\', empty ones included.
std::vector<std::string_view> pathSegments(std::string_view path);

// False when the name holds a ".." segment (either separator) or a zero byte.
bool isSafeEntryPath(std::string_view name);

// folder + name as the archive format joins them, refusing unsafe names with
// "Unsafe entry name: " + name.
std::string joinEntryPath(const std::string& folder, const std::string& name);

}  // namespace LNS
