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

// What WriteNewFile came to: the file written, or the error (errno) that stopped it.
struct NewFile {
    std::string path;
    int error = 0;
    bool ok() const { return error == 0; }
};

// Writes content as a new file in the folder, never over one that exists: named stem + suffix, or where
// that name is taken, stem + " (2)" + suffix, " (3)" and so on. The content goes to a temporary file in
// the folder first, flushed to the disk, and only then takes its name, so a name holds the whole content
// or does not appear; a failed write leaves every file as it was and no temporary file behind. The file
// is readable by the user only (0600). Names are the file system's bytes.
NewFile WriteNewFile(const std::string& folder, const std::string& stem, const std::string& suffix,
                     const std::string& content);

}  // namespace ql
