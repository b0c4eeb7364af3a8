// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_store.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "platform/sysdir.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <optional>
#include <system_error>

namespace settings {
namespace {

using platform::Failure;
using platform::Result;

// Behind the folder's name with the system's own separator ("\Ortolan.ini" on Windows).
constexpr char16_t kSeparator = static_cast<char16_t>(std::filesystem::path::preferred_separator);
const std::u16string kIniName = kSeparator + std::u16string(u"Ortolan.ini");
const std::u16string kPageName = kSeparator + std::u16string(u"Ortolanup.html");
constexpr std::string_view kLineEnd = "\r\n";
// Four short lines; a file far beyond this is not a settings file, and is not read into memory.
constexpr std::size_t kMaxIniSize = 1 << 20;
constexpr std::u16string_view kEnding = u"\nOrtolanを終了します。";

std::u16string cannotSave(const std::u16string& file, std::u16string_view reason) {
    return u"設定ファイル " + file + u" を保存できません: " + std::u16string(reason);
}

std::u16string cannotRead(const std::u16string& file, std::u16string_view reason) {
    return u"設定ファイル " + file + u" を読み込めません: " + std::u16string(reason);
}

std::u16string cannotPreparePage(const std::u16string& file, std::u16string_view reason) {
    return u"ファイル " + file + u" を空にできません: " + std::u16string(reason);
}

// A text that has no form as a file name (a lone surrogate) names no file.
const Failure kUnnamable{u"ファイル名として使えない文字があります", std::errc::illegal_byte_sequence};

// The operation on the file named by the text, or kUnnamable.
template <class Operation> Result<void> onFile(const std::u16string& text, Operation operation) {
    const auto file = platform::pathFromText(text);
    if (!file) {
        return kUnnamable;
    }
    return operation(*file);
}

// Line 2: the number with a blank before it where a minus sign would stand, and one after it.
std::string flagLine(std::int16_t value) {
    const int v = value;
    return (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v) + " ";
}

// The decimal integer on the line, blanks around it ignored; 0 when the line holds no number
// that fits the flag.
std::int16_t parseFlag(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && blank(line.back())) {
        line.remove_suffix(1);
    }
    if (line.starts_with('+')) {
        line.remove_prefix(1);
        if (line.starts_with('-')) {
            return 0;
        }
    }
    int value = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size() ||
        value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        return 0;
    }
    return static_cast<std::int16_t>(value);
}

// The first four lines of the file, each without its line end; the lines a short file lacks are
// empty. CR LF ends a line; a bare LF, as an editor on this system may leave, does too.
std::array<std::string_view, 4> firstFourLines(std::string_view bytes) {
    std::array<std::string_view, 4> lines;
    for (auto& line : lines) {
        if (bytes.empty()) {
            break;
        }
        const auto lf = bytes.find('\n');
        line = bytes.substr(0, lf);
        bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
    }
    return lines;
}

// One setting as its line in the file; the message when it cannot be one.
Result<std::string> encodeSetting(std::u16string_view value, std::u16string_view name) {
    // A line break would move every later setting to the wrong line.
    if (value.find_first_of(u"\r\n") != std::u16string_view::npos) {
        return Failure{std::u16string(name) + u"に改行が含まれているため、設定を保存できません。"};
    }
    auto bytes = platform::encodeWindows31J(value);
    if (!bytes) {
        return Failure{std::u16string(name) + u"にWindows-31Jで表せない文字が含まれているため、設定を保存できません。"};
    }
    return std::move(*bytes);
}

void clearWorkingSettings(Settings& s) {
    s.strInFile.clear();
    s.intKiru = 0;
    s.strUsr.clear();
    s.strPwd.clear();
}

// What the fourth line holds.
enum class PasswordLine { Sealed, Clear, Unreadable };

// Reads the four settings from the file's bytes; the message when a line is not Windows-31J.
Result<PasswordLine> readSettings(Settings& s, std::string_view bytes) {
    const auto lines = firstFourLines(bytes);
    auto path = platform::decodeWindows31J(lines[0]);
    auto user = platform::decodeWindows31J(lines[2]);
    Result<std::u16string> password = std::u16string();
    PasswordLine kind = PasswordLine::Clear;
    if (platform::isSealed(lines[3])) {
        // Sealed for another user or computer, or damaged: the user is told and enters it again.
        auto opened = platform::openSecret(lines[3]);
        if (opened) {
            password = platform::decodeWindows31J(opened.value());
        }
        kind = opened && password ? PasswordLine::Sealed : PasswordLine::Unreadable;
        password = password.value_or(std::u16string());
    } else {
        password = platform::decodeWindows31J(lines[3]); // kept in the clear by an older version
    }
    if (!path || !user || !password) {
        return Failure{cannotRead(s.strIniFile, u"Windows-31Jではない文字があります")};
    }
    s.strInFile = std::move(*path);
    s.intKiru = parseFlag(lines[1]);
    s.strUsr = std::move(*user);
    s.strPwd = std::move(*password);
    return kind;
}

} // namespace

Result<void> windir_get(Settings& s) {
    auto folder = platform::windowsDirectory();
    if (!folder) {
        return Failure{u"設定ファイルのフォルダーを用意できません。\n" + folder.message() + std::u16string(kEnding)};
    }
    s.strWinDir = platform::textFromPath(folder.value());
    return {};
}

Result<void> buildPaths(Settings& s) {
    s.strIniFile = s.strWinDir + kIniName;
    auto runtime = platform::runtimeDirectory();
    if (!runtime) {
        return Failure{u"アップロード用ファイルのフォルダーを使えません。\n" + runtime.message() +
                       std::u16string(kEnding)};
    }
    s.strHtmFile = platform::textFromPath(runtime.value()) + kPageName;
    return {};
}

Result<void> removeLeftovers(const Settings& s) {
    std::u16string messages;
    const auto note = [&](const Result<void>& done, const std::u16string& file) {
        if (!done) {
            messages += (messages.empty() ? u"" : u"\n") + cannotPreparePage(file, done.message());
        }
    };
    // The page of a run that never ended holds the password in the clear, and so do the
    // temporary files of a killed save. A page left in the settings folder by a start that had
    // no runtime folder is emptied too.
    note(onFile(s.strIniFile, platform::removeLeftoverTemporaries), s.strIniFile);
    std::vector<std::u16string> pages{s.strHtmFile};
    if (const auto inSettingsFolder = s.strWinDir + kPageName; inSettingsFolder != s.strHtmFile) {
        pages.push_back(inSettingsFolder);
    }
    for (const auto& page : pages) {
        note(onFile(page, platform::removeLeftoverTemporaries), page);
        note(onFile(page, platform::emptyFileIfNotEmpty), page);
    }
    if (!messages.empty()) {
        return Failure{messages};
    }
    return {};
}

Result<Loaded> ini_load(Settings& s) {
    std::string bytes;
    const auto read = onFile(s.strIniFile, [&](const std::filesystem::path& file) {
        return platform::readWholeFile(file, bytes, kMaxIniSize);
    });
    Loaded loaded;
    if (read.reason() == std::errc::no_such_file_or_directory) {
        return loaded;
    }
    Result<PasswordLine> password = read ? readSettings(s, bytes) : Failure{cannotRead(s.strIniFile, read.message())};
    if (!password) {
        clearWorkingSettings(s);
        return password.failure();
    }
    loaded.found = true;
    if (password.value() == PasswordLine::Unreadable) {
        loaded.messages.emplace_back(kUnreadablePasswordMessage);
    } else if (password.value() == PasswordLine::Clear && !s.strPwd.empty()) {
        // A password in the clear stays on disk no longer than this start.
        if (auto saved = ini_save(s); !saved) {
            loaded.messages.push_back(saved.message());
        }
    }
    return loaded;
}

Result<void> createFirstFiles(const Settings& s) {
    auto saved = ini_save(s);
    // Also empties a page left from an earlier run, which holds the password in the clear.
    const auto page = onFile(s.strHtmFile, platform::createEmptyPrivateFile);
    if (!page) {
        const auto message = cannotPreparePage(s.strHtmFile, page.message());
        return Failure{saved ? message : saved.message() + u"\n" + message};
    }
    return saved;
}

Result<void> ini_save(const Settings& s) {
    auto path = encodeSetting(s.strInFile, u"入力ファイル");
    auto user = encodeSetting(s.strUsr, u"ユーザー名");
    auto password = encodeSetting(s.strPwd, u"パスワード");
    for (const auto* line : {&path, &user, &password}) {
        if (!*line) {
            return line->failure();
        }
    }
    std::string sealed;
    if (!password.value().empty()) {
        auto line = platform::sealSecret(password.value());
        if (!line) {
            return Failure{cannotSave(s.strIniFile, u"パスワードを暗号化できません (" + line.message() + u")")};
        }
        sealed = std::move(line.value());
    }

    std::string content;
    for (const std::string& line : {path.value(), flagLine(s.intKiru), user.value(), sealed}) {
        content += line;
        content += kLineEnd;
    }
    const auto written =
        onFile(s.strIniFile, [&](const std::filesystem::path& file) { return platform::replaceFile(file, content); });
    if (!written) {
        return Failure{cannotSave(s.strIniFile, written.message())};
    }
    return {};
}

Result<void> readyToUpload(const Settings& s) {
    // The service would refuse either with "Missing eQSL_User" or "Missing eQSL_Pswd", after the post.
    if (s.strUsr.empty()) {
        return Failure{u"コールサインが設定されていません。設定でコールサインを入力して下さい。"};
    }
    if (s.strPwd.empty()) {
        return Failure{u"パスワードが設定されていません。設定でパスワードを入力して下さい。"};
    }
    return {};
}

} // namespace settings
