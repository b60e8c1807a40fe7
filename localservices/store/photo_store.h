// The image host's photo store: pictures kept as files <id>.png in one folder, the newest within a count
// and a size; older ones are removed as new ones come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ql::localsvc {

// Photo ids: 1 to 18 decimal digits, nothing else (no sign, no dot, no separator).
bool IsPhotoId(std::string_view s);

class PhotoStore {
public:
    // The folder must exist. Pictures it already holds count too, oldest first by their modification time.
    PhotoStore(std::filesystem::path folder, size_t maxPictures, uint64_t maxBytes);
    PhotoStore(const PhotoStore&) = delete;
    PhotoStore& operator=(const PhotoStore&) = delete;

    // Stores the picture under a photo id, replacing one of that id; false when the folder cannot be
    // written. Readers see the old picture or the new one, never a part. Safe from many threads.
    bool Put(const std::string& id, std::string_view bytes);
    // The picture's bytes; nullopt when there is none of that id.
    std::optional<std::string> Get(std::string_view id) const;

    const std::filesystem::path& Folder() const { return folder_; }

private:
    // With mutex_ held: the picture id (just renamed into place) is the newest; the oldest others go
    // until the store is within its bounds.
    void KeepBoundedLocked(const std::string& id, uint64_t bytes);

    const std::filesystem::path folder_;
    const size_t maxPictures_;
    const uint64_t maxBytes_;
    std::mutex mutex_;
    struct Stored {
        uint64_t age = 0;  // larger is newer
        uint64_t bytes = 0;
    };
    std::map<std::string, Stored> stored_;
    std::map<uint64_t, std::string> byAge_;
    uint64_t bytes_ = 0;
    uint64_t nextAge_ = 0;
};

}  // namespace ql::localsvc
