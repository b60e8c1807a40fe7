// Where the data the set-up prepares (the OCR models, the ONNX Runtime library, the dictionary) is looked
// for: the user's cache first, then what an installation carries beside its bin/.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace ql::localsvc {

// $XDG_CACHE_HOME/qinglan/<name>, else $HOME/.cache/qinglan/<name>: where scripts/deps.sh prepares it.
std::filesystem::path UserCacheFolder(std::string_view name);

// The user's cache folder when it holds every one of the files; else <prefix>/share/qinglan/<name> of the
// running executable's installation (bin/..) when that holds them; else the user's cache folder, so that
// a message about missing data names the place the set-up fills.
std::filesystem::path PreparedDataFolder(std::string_view name, std::initializer_list<std::string_view> files);

}  // namespace ql::localsvc
