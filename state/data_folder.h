// Where the program keeps its files (ImgCode.log, imgtemp): the run directory where it can be
// written, else the user's data folder.
#pragma once

#include <functional>
#include <string>

namespace ql {

// The folder that holds ImgCode.log and imgtemp: the run directory where it can be written, as the
// program always kept them; otherwise (an installed copy in /usr/bin) UserDataDirectory(), created when
// missing. File-system bytes, no trailing slash.
std::string DataDirectory();
// $XDG_DATA_HOME/qinglan, by default ~/.local/share/qinglan.
std::string UserDataDirectory();
// The choice behind both, with the environment's values and the writability test given (tests).
// xdgDataHome and home may be null; a relative XDG_DATA_HOME is ignored, as the XDG rules say.
std::string ChooseDataDirectory(const std::string& runDirectory, const char* xdgDataHome, const char* home,
                                const std::function<bool(const std::string&)>& writable);

// Writes content to path through a temporary file in the same folder and a rename; false on any
// failure, in which case path is unchanged and the temporary file is gone.
bool ReplaceFileContent(const std::string& path, const std::string& content);

}  // namespace ql
