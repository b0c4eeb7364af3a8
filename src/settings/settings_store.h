#pragma once

// The working settings, their file and the two paths. No Qt here: the windows only drive.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace settings {

// The working settings and paths of the process (held in Module1). Empty texts and 0 at start.
struct Settings {
    std::u16string strInFile; // path of the log export
    std::int16_t intKiru = 0; // 1: hang up the dial-up connections at Exit
    std::u16string strUsr;    // the service's user name (the call sign)
    std::u16string strPwd;    // the service's password, in the clear in memory only
    std::u16string strWinDir; // folder of the settings file; empty when none could be had
    std::u16string strIniFile;
    std::u16string strHtmFile;
};

// Shows one message to the user and returns when it has been acknowledged.
using MessageSink = std::function<void(const std::u16string& text)>;

// Sets strWinDir.
void windir_get(Settings& s);
// Sets strIniFile and strHtmFile from strWinDir (and the runtime folder for the page).
void buildPaths(Settings& s);

enum class IniLoad {
    Found,   // the file was read
    Created, // first start: the message was shown, the file and an empty page were created
    Failed,  // the file exists but cannot be read, or could not be created: a message was shown
};

// Reads the working settings from strIniFile, or runs the first-start steps.
IniLoad ini_load(Settings& s, const MessageSink& showMessage);

// Writes the four working settings atomically. Returns the user's message on failure, with the
// file on disk left as it was.
std::optional<std::u16string> ini_save(const Settings& s);

// Empties a page file left over from an earlier run (it holds the password in the clear).
void emptyLeftoverPage(const Settings& s);

} // namespace settings
