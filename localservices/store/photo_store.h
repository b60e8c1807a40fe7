// The image host's photo store: pictures kept as files <id>.png in one folder, the newest within a count
// and a size; older ones are removed as new ones come, and when the disk is full. A picture is not replaced
// by another under the same id for a while after it was stored: the recognition it was uploaded for reads
// it then, and must not read another client's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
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
    // A picture stored less than keepSeconds ago is not replaced.
    PhotoStore(std::filesystem::path folder, size_t maxPictures, uint64_t maxBytes, int keepSeconds = 0);
    PhotoStore(const PhotoStore&) = delete;
    PhotoStore& operator=(const PhotoStore&) = delete;

    enum class PutResult { Stored, Taken, Failed };
    // Stores the picture under a photo id, replacing one of that id stored at least keepSeconds ago (Taken
    // when it is more recent); Failed when the folder cannot be written (on a full disk, once the oldest
    // pictures have gone to make room and it still fails). Readers see the old picture or the new one,
    // never a part. Safe from many threads.
    PutResult Put(const std::string& id, std::string_view bytes);
    // The picture's bytes; nullopt when there is none of that id.
    std::optional<std::string> Get(std::string_view id) const;

    const std::filesystem::path& Folder() const { return folder_; }

private:
    // With mutex_ held: the picture id (just renamed into place, at `when`) is the newest; the oldest
    // others go until the store is within its bounds.
    void KeepBoundedLocked(const std::string& id, uint64_t bytes, std::time_t when);
    // With mutex_ held: removes the oldest picture other than `except`; false when there is none.
    bool RemoveOldestLocked(const std::string& except);
    // Writes the bytes into a new temporary file of the folder; its path, or empty with errno set.
    std::string WriteTemporary(std::string_view bytes) const;

    const std::filesystem::path folder_;
    const size_t maxPictures_;
    const uint64_t maxBytes_;
    const int keepSeconds_;
    std::mutex mutex_;
    struct Stored {
        uint64_t age = 0;  // larger is newer
        uint64_t bytes = 0;
        std::time_t when = 0;  // stored then
    };
    std::map<std::string, Stored> stored_;
    std::map<uint64_t, std::string> byAge_;
    uint64_t bytes_ = 0;
    uint64_t nextAge_ = 0;
};

}  // namespace ql::localsvc
