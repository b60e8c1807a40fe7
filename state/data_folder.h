// Where the program keeps its files (ImgCode.log, imgtemp): the run directory where it can be
// written, else the user's data folder. What the program makes there is the user's alone: folders 0700,
// files 0600 (narrower where the umask says so).
#pragma once

#include <functional>
#include <string>

namespace ql {

// The folder that holds ImgCode.log and imgtemp: the run directory where it can be written, as the
// program always kept them; otherwise (an installed copy in /usr/bin) UserDataDirectory(), made private
// (MakePrivateFolder). File-system bytes, no trailing slash.
std::string DataDirectory();
// $XDG_DATA_HOME/qinglan, by default ~/.local/share/qinglan.
std::string UserDataDirectory();
// The choice behind both, with the environment's values and the writability test given (tests).
// xdgDataHome and home may be null; a relative XDG_DATA_HOME is ignored, as the XDG rules say.
std::string ChooseDataDirectory(const std::string& runDirectory, const char* xdgDataHome, const char* home,
                                const std::function<bool(const std::string&)>& writable);

// Makes the folder, its missing parents as the umask says and the folder itself 0700; an existing one
// of the user's that others may enter is closed to them. True when it is a folder afterwards; otherwise
// `error` (when given) holds the errno.
bool MakePrivateFolder(const std::string& dir, int* error = nullptr);

// Writes content to path through a temporary file in the same folder, flushed to the disk, and a
// rename. The file is 0600 (less by the umask), or keeps the owner's bits of the file it replaces. False
// on any failure, with `error` (when given) holding the errno: path is then unchanged and the temporary
// file is gone.
bool ReplaceFileContent(const std::string& path, const std::string& content, int* error = nullptr);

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
