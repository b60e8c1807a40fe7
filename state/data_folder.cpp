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
    if (dir != RunDirectory()) (void)MakePrivateFolder(dir);
    return dir;
}

bool MakePrivateFolder(const std::string& dir, int* error) {
    const auto fail = [error](int e) {
        if (error) *error = e;
        return false;
    };
    if (dir.empty()) return fail(ENOENT);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // Made with its mode, never opened up afterwards: the umask may narrow it further.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    // Made open by an earlier version of the program: closed now, as only the user's files are in it.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) (void)::chmod(dir.c_str(), st.st_mode & 07700);
    return true;
}

bool ReplaceFileContent(const std::string& path, const std::string& content, int* error) {
    std::string tmpl = path + ".XXXXXX";
    // mkstemp makes the file 0600 less the umask.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    // The file it replaces keeps its owner's bits; what group and others had goes.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 0700);
    int e = 0;
    if (!WriteAll(fd, content) || ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(tmpl.c_str(), path.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlink(tmpl.c_str());
        if (error) *error = e;
        return false;
    }
    return true;
}

}  // namespace ql
