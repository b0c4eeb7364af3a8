// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The working settings, their file and the two paths. No Qt here: the windows only drive, and
// show the messages that these operations give back.

#include "platform/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// The working settings and paths of the process (held in Module1). Empty texts and 0 at start.
struct Settings {
    std::u16string strInFile; // path of the log export
    std::int16_t intKiru = 0; // 1: hang up the dial-up connections at Exit
    std::u16string strUsr;    // the service's user name (the call sign)
    std::u16string strPwd;    // the service's password, in the clear in memory only
    std::u16string strWinDir; // folder of the settings file
    std::u16string strIniFile;
    std::u16string strHtmFile;
};

// Shown at the first start (no settings file yet), before createFirstFiles.
inline constexpr std::u16string_view kFirstStartMessage = u"まず最初に設定を行って下さい";
// Shown at start when the stored password cannot be opened (damaged, sealed on another computer
// or by another user, key unreadable); the file keeps it until the user saves new settings.
inline constexpr std::u16string_view kUnreadablePasswordMessage =
    u"保存されたパスワードを読み出せません。設定でパスワードを入れ直して下さい。";

// Sets strWinDir: the settings folder (see platform::windowsDirectory). Failure: no such folder
// can be had; the message names the folder and says why, and the program is to end.
platform::Result<void> windir_get(Settings& s);
// Sets strIniFile (strWinDir + "/Ortolan.ini") and strHtmFile ("Ortolanup.html" in the runtime
// folder, see platform::runtimeDirectory). Failure: the runtime folder is refused (another
// user's, a link); the message names it, and the program is to end without writing there.
platform::Result<void> buildPaths(Settings& s);

// Run at every start before ini_load, whatever the settings file holds: removes what an earlier
// run that was killed or crashed can have left with the password in it. That is the temporary
// files of interrupted saves of the settings file and the page (see platform::replaceFile), and
// the page itself, which is emptied. Failure: the message names what could not be removed.
platform::Result<void> removeLeftovers(const Settings& s);

// What ini_load found when the file could be read.
struct Loaded {
    // False on the first start: no settings file exists and nothing was read or written. The
    // caller then shows kFirstStartMessage and calls createFirstFiles.
    bool found = false;
    // For the user, in this order, before the main window shows: kUnreadablePasswordMessage when
    // the stored password cannot be opened; why a password found in the clear could not be sealed.
    std::vector<std::u16string> messages;
};

// Reads the working settings from strIniFile. A password stored in the clear (by an older
// version, or by hand) is sealed in the file at once (the file is saved anew). A stored password
// that cannot be opened leaves strPwd empty and the file untouched. Failure: the file exists but
// cannot be read; the working settings are emptied and the file is left untouched.
platform::Result<Loaded> ini_load(Settings& s);

// The first start's files: the settings file (ini_save of the working settings) and an empty page
// file at strHtmFile, both readable by the owner only.
platform::Result<void> createFirstFiles(const Settings& s);

// Writes the four working settings atomically, the password sealed. Failure: a setting that the
// file cannot hold, or the system's reason, with the file on disk left as it was.
platform::Result<void> ini_save(const Settings& s);

// Whether the working settings can make an upload: refused with the message that says what to
// enter in the settings (an empty call sign or password, which the service would refuse).
platform::Result<void> readyToUpload(const Settings& s);

} // namespace settings
