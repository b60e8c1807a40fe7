#include "state/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// Gives `from` the name `to` unless `to` exists. Where the file system cannot rename that way, a hard
// link does the same (it too fails on an existing name).
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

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

NewFile WriteNewFile(const std::string& folder, const std::string& stem, const std::string& suffix,
                     const std::string& content) {
    NewFile result;
    std::string temporary = folder + "/." + stem + suffix + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    int error = WriteAll(fd, content) && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    for (int n = 1; error == 0; ++n) {
        const std::string name =
            folder + "/" + stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + suffix;
        const int e = RenameNoReplace(temporary, name);
        if (e == 0) {
            result.path = name;
            break;
        }
        error = e == EEXIST && n < 10000 ? 0 : e;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        result.error = error;
        return result;
    }
    // The new name itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return result;
}

}  // namespace ql
