#include "state/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "state/app_state.h"

namespace ql {
namespace {

const char* HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr ? pw->pw_dir : nullptr;
}

bool FolderWritable(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string ChooseDataDirectory(const std::string& runDirectory, const char* xdgDataHome, const char* home,
                                const std::function<bool(const std::string&)>& writable) {
    if (writable(runDirectory)) return runDirectory;
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') return std::string(xdgDataHome) + "/qinglan";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/qinglan";
    return runDirectory;  // nowhere better: writes there fail and say so where they are reported
}

std::string UserDataDirectory() {
    return ChooseDataDirectory(std::string(), std::getenv("XDG_DATA_HOME"), HomeFolder(),
                               [](const std::string&) { return false; });
}

std::string DataDirectory() {
    const std::string dir =
        ChooseDataDirectory(RunDirectory(), std::getenv("XDG_DATA_HOME"), HomeFolder(), FolderWritable);
    if (dir != RunDirectory()) {
        // Private to the user, like the rest of the data folder.
        std::error_code ec;
        if (std::filesystem::create_directories(dir, ec)) (void)::chmod(dir.c_str(), 0700);
    }
    return dir;
}

bool ReplaceFileContent(const std::string& path, const std::string& content) {
    std::string tmpl = path + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    // Keep the log's permissions (mkstemp makes the file 0600).
    struct stat st {};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    (void)::fchmod(fd, mode);
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace ql
