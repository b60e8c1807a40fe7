/*
 * Finds the skin library file, loads it with dlopen at most once per path and calls its
 * SkinH_AttachRes with the embedded skin data. LocateSkinLibraryPath stores the chosen path in the
 * app state's SkinLibraryPath, and SkinFunctionAvailable and ApplySkin read it back from there
 * each time, so a Locate call must come first for a skin to apply. The mutex guards both the
 * system folder and the table of loaded handles.
 */
#include "app/skin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "state/app_state.h"

#ifndef QINGLAN_SYSTEM_FOLDER
#define QINGLAN_SYSTEM_FOLDER "/usr/local/lib/qinglan/"
#endif

namespace ql::embedded {
extern const unsigned char skin_qss[];
extern const std::size_t skin_qss_size;
}  // namespace ql::embedded

namespace ql {

namespace {

std::mutex g_mutex;
std::string g_systemFolder = QINGLAN_SYSTEM_FOLDER;
std::map<std::string, void*> g_loaded;  // full path -> handle; never closed

// Appends "/" unless the folder already ends with one; an empty folder becomes "/".
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The current SkinLibraryPath, whose bytes are the file system's.
std::string CurrentPathFs() { return App().SkinLibraryPath.get().str(); }

void SetPath(const std::string& fs) { App().SkinLibraryPath.set(Text(fs)); }

// Strips only ASCII spaces at both ends, not tabs or line breaks: "  a b  " gives "a b".
std::string TrimSpaceBytes(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

void* LoadOnce(const std::string& path) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = g_loaded.find(path);
    if (it != g_loaded.end()) return it->second;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h != nullptr) g_loaded.emplace(path, h);  // a failed load is tried again next time
    return h;
}

using AttachFn = int (*)(const unsigned char*, int, const char*, int, int, int);

}  // namespace

const unsigned char* EmbeddedSkin() { return embedded::skin_qss; }
int EmbeddedSkinSize() { return static_cast<int>(embedded::skin_qss_size); }

std::string SystemFolder() {
    std::lock_guard<std::mutex> l(g_mutex);
    return g_systemFolder;
}

void SetSystemFolder(std::string folder) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_systemFolder = WithSlash(std::move(folder));
}

std::string RunDirectorySkinLibrary() { return RunDirectory() + "/" + kSkinLibraryName; }

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// When the trimmed candidate is not a regular file, the run directory's copy is taken if present
// and then replaced by the system folder's copy if that exists too, so the system folder wins when
// both exist; with neither, the trimmed candidate is stored anyway.
void LocateSkinLibraryPath(const std::string& candidate) {
    std::string path = TrimSpaceBytes(candidate);
    if (!FileExists(path)) {
        std::string inRun = RunDirectorySkinLibrary();
        if (FileExists(inRun)) path = inRun;
        std::string inSystem = SystemFolder() + kSkinLibraryName;
        if (FileExists(inSystem)) path = inSystem;
    }
    SetPath(path);
}

void LocateSkinLibrary(const Text& candidate) { LocateSkinLibraryPath(candidate.str()); }

bool SkinFunctionAvailable(const Text& name) {
    std::string path = CurrentPathFs();
    if (!FileExists(path)) return false;
    void* h = LoadOnce(path);
    return h != nullptr && dlsym(h, name.c_str()) != nullptr;
}

bool ApplySkin() {
    if (!SkinFunctionAvailable("SkinH_AttachRes")) return false;
    // Uses the same cached handle as the check above; this second lookup yields the function
    // pointer itself.
    auto fn = reinterpret_cast<AttachFn>(dlsym(LoadOnce(CurrentPathFs()), "SkinH_AttachRes"));
    if (fn == nullptr) return false;
    return fn(EmbeddedSkin(), EmbeddedSkinSize(), nullptr, 0, 0, 0) == 0;
}

}  // namespace ql
