/*
 * Finds the folder that holds a set of prepared data files, trying the user's cache folder first
 * and then the share folder of the running executable's installation.
 */
#include "localservices/common/prepared_data.h"

#include <cstdlib>
#include <system_error>

namespace ql::localsvc {

namespace {

bool HoldsAll(const std::filesystem::path& folder, std::initializer_list<std::string_view> files) {
    for (std::string_view f : files) {
        std::error_code ec;
        // The error_code form counts a missing or unreadable path as not holding the file instead
        // of throwing; an empty list is always held.
        if (!std::filesystem::is_regular_file(folder / f, ec)) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path UserCacheFolder(std::string_view name) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // Empty variables count as unset: with XDG_CACHE_HOME unset and HOME=/home/u this gives
    // /home/u/.cache; with both unset, /tmp/.cache.
    const std::filesystem::path base = cache && *cache
                                           ? std::filesystem::path(cache)
                                           : std::filesystem::path(home && *home ? home : "/tmp") / ".cache";
    return base / "qinglan" / name;
}

std::filesystem::path PreparedDataFolder(std::string_view name, std::initializer_list<std::string_view> files) {
    const std::filesystem::path user = UserCacheFolder(name);
    if (HoldsAll(user, files)) return user;
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Example: an executable at /opt/q/bin/app gives /opt/q/share/qinglan/<name>.
        const auto installed = executable.parent_path().parent_path() / "share" / "qinglan" / name;
        if (HoldsAll(installed, files)) return installed;
    }
    return user;
}

}  // namespace ql::localsvc
