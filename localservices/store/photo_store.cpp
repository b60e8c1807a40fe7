#include "localservices/store/photo_store.h"

#include <unistd.h>

#include <algorithm>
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

PhotoStore::PhotoStore(std::filesystem::path folder, size_t maxPictures, uint64_t maxBytes)
    : folder_(std::move(folder)), maxPictures_(maxPictures), maxBytes_(maxBytes) {
    std::vector<std::pair<std::filesystem::file_time_type, std::pair<std::string, uint64_t>>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        const std::string id = name.substr(0, name.size() - 4);
        std::error_code fileEc;
        if (!IsPhotoId(id) || !it->is_regular_file(fileEc)) continue;
        const uint64_t bytes = it->file_size(fileEc);
        const auto time = it->last_write_time(fileEc);
        if (!fileEc) found.push_back({time, {id, bytes}});
    }
    std::sort(found.begin(), found.end());
    std::lock_guard lock(mutex_);
    for (const auto& f : found) KeepBoundedLocked(f.second.first, f.second.second);
}

void PhotoStore::KeepBoundedLocked(const std::string& id, uint64_t bytes) {
    if (auto old = stored_.find(id); old != stored_.end()) {
        bytes_ -= old->second.bytes;
        byAge_.erase(old->second.age);
        stored_.erase(old);
    }
    const uint64_t age = nextAge_++;
    stored_[id] = Stored{age, bytes};
    byAge_[age] = id;
    bytes_ += bytes;
    while (stored_.size() > 1 && (stored_.size() > maxPictures_ || bytes_ > maxBytes_)) {
        const auto oldest = byAge_.begin();
        const auto entry = stored_.find(oldest->second);
        std::error_code ec;
        std::filesystem::remove(FileOf(folder_, oldest->second), ec);
        bytes_ -= entry->second.bytes;
        stored_.erase(entry);
        byAge_.erase(oldest);
    }
}

bool PhotoStore::Put(const std::string& id, std::string_view bytes) {
    if (!IsPhotoId(id)) return false;
    // Written under a temporary name and renamed, so that a reader sees the old picture or the new one.
    std::string temp = (folder_ / ".upload-XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    const std::filesystem::path target = FileOf(folder_, id);
    {
        // Renamed and counted under one lock, so that no other upload's clean-up sees it half done.
        std::lock_guard lock(mutex_);
        if (ok && std::rename(temp.c_str(), target.c_str()) == 0) {
            KeepBoundedLocked(id, bytes.size());
        } else {
            ok = false;
        }
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}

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
