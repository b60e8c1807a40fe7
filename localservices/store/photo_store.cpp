/*
 * Keeps pictures as <id>.png files in one folder and indexes them in two maps: stored_ by id (age,
 * size, store time) and byAge_ from a rising age number to id, so byAge_.begin() is always the
 * oldest. The constructor indexes the files already there, oldest modification time first, through
 * the same bounding step that follows each upload. Put writes a temporary file, then under mutex_
 * checks the keep window, renames the file into place and trims the oldest pictures to the bounds;
 * on a full disk it removes the oldest one at a time and retries. Get reads the file without
 * taking the lock.
 */
#include "localservices/store/photo_store.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace ql::localsvc {

namespace {

std::filesystem::path FileOf(const std::filesystem::path& folder, std::string_view id) {
    return folder / (std::string(id) + ".png");
}

}  // namespace

bool IsPhotoId(std::string_view s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

PhotoStore::PhotoStore(std::filesystem::path folder, size_t maxPictures, uint64_t maxBytes, int keepSeconds)
    : folder_(std::move(folder)), maxPictures_(maxPictures), maxBytes_(maxBytes), keepSeconds_(keepSeconds) {
    struct Found {
        std::time_t when;
        std::string id;
        uint64_t bytes;
        // Equal modification times are ordered by id, so the scan's order, and with it which
        // pictures go first, does not depend on the directory's listing order.
        bool operator<(const Found& o) const { return when < o.when || (when == o.when && id < o.id); }
    };
    std::vector<Found> found;
    std::error_code ec;
    // An error while listing ends the scan; the store starts with the pictures found up to then.
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        const std::string id = name.substr(0, name.size() - 4);
        std::error_code fileEc;
        if (!IsPhotoId(id) || !it->is_regular_file(fileEc)) continue;
        struct stat st {};
        // The modification time stands in as the store time, so a file changed shortly before
        // start is still inside the keep window.
        if (!fileEc && ::stat(it->path().c_str(), &st) == 0)
            found.push_back({st.st_mtime, id, static_cast<uint64_t>(st.st_size)});
    }
    std::sort(found.begin(), found.end());
    std::lock_guard lock(mutex_);
    // Oldest first, so each call may remove earlier files: with maxPictures 2 and files of times
    // 1, 2 and 3, the third call deletes the file of time 1.
    for (const Found& f : found) KeepBoundedLocked(f.id, f.bytes, f.when);
}

void PhotoStore::KeepBoundedLocked(const std::string& id, uint64_t bytes, std::time_t when) {
    // A replaced id gives up its old size and age first, so it is not counted twice.
    if (auto old = stored_.find(id); old != stored_.end()) {
        bytes_ -= old->second.bytes;
        byAge_.erase(old->second.age);
        stored_.erase(old);
    }
    // Ages come from a counter, not the clock, so two pictures stored in the same second still
    // have a strict order.
    const uint64_t age = nextAge_++;
    stored_[id] = Stored{age, bytes, when};
    byAge_[age] = id;
    bytes_ += bytes;
    while (stored_.size() > maxPictures_ || bytes_ > maxBytes_) {
        // Only the new picture is spared; when it alone is over maxBytes_ the loop stops with the
        // store over its byte bound.
        if (!RemoveOldestLocked(id)) break;
    }
}

bool PhotoStore::RemoveOldestLocked(const std::string& except) {
    for (auto oldest = byAge_.begin(); oldest != byAge_.end(); ++oldest) {
        if (oldest->second == except) continue;
        const auto entry = stored_.find(oldest->second);
        std::error_code ec;
        // The entry leaves the accounting whether or not the file could be removed.
        std::filesystem::remove(FileOf(folder_, oldest->second), ec);
        bytes_ -= entry->second.bytes;
        stored_.erase(entry);
        byAge_.erase(oldest);
        return true;
    }
    return false;
}

std::string PhotoStore::WriteTemporary(std::string_view bytes) const {
    // The temporary name is not digits followed by .png, so the constructor's scan passes over
    // leftovers.
    std::string temp = (folder_ / ".upload-XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return {};
    int error = 0;
    // Partial writes are continued and EINTR retried; a write of zero bytes is taken as ENOSPC.
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            error = ENOSPC;
        else if (errno != EINTR)
            error = errno;
    }
    // An error reported by close counts as a failed write as well.
    if (close(fd) != 0 && !error) error = errno;
    if (!error) return temp;
    unlink(temp.c_str());
    // errno is set back after unlink, so that Put can still tell ENOSPC or EDQUOT.
    errno = error;
    return {};
}

PhotoStore::PutResult PhotoStore::Put(const std::string& id, std::string_view bytes) {
    if (!IsPhotoId(id)) return PutResult::Failed;
    const std::filesystem::path target = FileOf(folder_, id);
    // Called only with mutex_ held. With keepSeconds_ 60 and a picture stored at second 100, a new
    // upload at 130 is Taken; at 160 it replaces it.
    const auto taken = [&] {
        const auto it = stored_.find(id);
        std::error_code ec;
        return it != stored_.end() && std::time(nullptr) - it->second.when < keepSeconds_ &&
               std::filesystem::exists(target, ec);
    };
    {
        std::lock_guard lock(mutex_);
        // Checked first to spare writing a file that would be refused; checked again after the
        // write, since another upload of the same id may have been stored meanwhile.
        if (taken()) return PutResult::Taken;
    }
    for (;;) {
        // Written under a temporary name and renamed, so that a reader sees the old picture or the new one.
        const std::string temp = WriteTemporary(bytes);
        std::lock_guard lock(mutex_);
        if (temp.empty()) {
            // A full disk: the oldest pictures make room, one at a time, until this one fits; not when
            // they could not make room enough together.
            const bool full = errno == ENOSPC || errno == EDQUOT;
            struct statvfs fs {};
            // The picture could fit only within free space plus all the store holds: 5 MB with 3
            // MB stored and 1 MB free fails at once, removing nothing.
            const bool mayFit = statvfs(folder_.c_str(), &fs) == 0 &&
                                bytes.size() <= bytes_ + static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
            // Each retry writes the whole temporary file again after one picture has gone.
            if (full && mayFit && RemoveOldestLocked(id)) continue;
            return PutResult::Failed;
        }
        // Renamed and counted under one lock, so that no other upload's clean-up sees it half done, and
        // no other upload of the same id stored meanwhile is replaced.
        if (taken()) {
            // The temporary file is dropped, so a refused upload leaves nothing behind.
            unlink(temp.c_str());
            return PutResult::Taken;
        }
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            unlink(temp.c_str());
            return PutResult::Failed;
        }
        KeepBoundedLocked(id, bytes.size(), std::time(nullptr));
        return PutResult::Stored;
    }
}

// No lock is taken: the rename makes the file wholly old or wholly new, and a picture removed
// meanwhile gives nullopt.
std::optional<std::string> PhotoStore::Get(std::string_view id) const {
    if (!IsPhotoId(id)) return std::nullopt;
    std::ifstream in(FileOf(folder_, id), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

}  // namespace ql::localsvc
