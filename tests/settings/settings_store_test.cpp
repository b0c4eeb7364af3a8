// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_store.h"

#include "platform/files.h"
#include "platform/protect.h"
#include "platform/remove_at_exit.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using settings::Settings;

namespace {

constexpr std::u16string_view kFirstStart = settings::kFirstStartMessage;
constexpr std::u16string_view kUnreadable = settings::kUnreadablePasswordMessage;

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

bool contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

// Every test gets its own configuration and runtime folders; the user's are never touched.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { m_s = openPaths(); }

    static Settings openPaths() {
        Settings s;
        EXPECT_TRUE(settings::windir_get(s));
        EXPECT_TRUE(settings::buildPaths(s));
        return s;
    }
    enum class Opened { Found, Created, Failed };
    // The start-up steps as the main window's opening runs them, its messages kept in order.
    Opened open(Settings& s) {
        if (auto removed = settings::removeLeftovers(s); !removed) {
            m_messages.push_back(removed.message());
        }
        auto loaded = settings::ini_load(s);
        if (!loaded) {
            m_messages.push_back(loaded.message());
            return Opened::Failed;
        }
        if (loaded.value().found) {
            m_messages.insert(m_messages.end(), loaded.value().messages.begin(), loaded.value().messages.end());
            return Opened::Found;
        }
        m_messages.emplace_back(kFirstStart);
        m_fileWhenAsked = fs::exists(s.strIniFile);
        if (auto made = settings::createFirstFiles(s); !made) {
            m_messages.push_back(made.message());
            return Opened::Failed;
        }
        return Opened::Created;
    }
    fs::path ini() const { return fs::path(m_s.strIniFile); }
    fs::path page() const { return fs::path(m_s.strHtmFile); }
    // The working settings read back by a fresh opening, as the main window does.
    Settings reload() {
        Settings s = openPaths();
        EXPECT_EQ(open(s), Opened::Found);
        return s;
    }

    testing_support::TempHome m_home;
    const fs::path& m_root = m_home.root();
    Settings m_s;
    std::vector<std::u16string> m_messages;
    bool m_fileWhenAsked = false;
};

TEST_F(SettingsStoreTest, PathsOfTheTwoFiles) {
    EXPECT_EQ(m_s.strWinDir, (m_root / "config/ortolan").u16string());
    EXPECT_EQ(m_s.strIniFile, (m_root / "config/ortolan/Ortolan.ini").u16string());
    EXPECT_EQ(m_s.strHtmFile, (m_root / "runtime/ortolan/Ortolanup.html").u16string());
}

// Never the root folder or another stand-in: the message names the folder that cannot be had.
TEST_F(SettingsStoreTest, NoSettingsFolderEndsWithTheReason) {
    writeBytes(m_root / "file", "");
    fs::create_directories(m_root / "cfg2");
    fs::create_symlink(m_root / "nowhere", m_root / "cfg2/ortolan");
    struct Case {
        const char* name;
        fs::path configHome;
        fs::path named;
    };
    const Case cases[] = {
        {"config home a file", m_root / "file", m_root / "file"},
        {"folder a dangling link", m_root / "cfg2", m_root / "cfg2/ortolan"},
        {"home folder missing", {}, m_root / "no-home"},
    };
    const char* home = std::getenv("HOME");
    const std::optional<std::string> savedHome = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", (m_root / "no-home").c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.configHome.empty() ? ::unsetenv("XDG_CONFIG_HOME") : ::setenv("XDG_CONFIG_HOME", c.configHome.c_str(), 1);
        Settings s;
        const auto got = settings::windir_get(s);
        ASSERT_FALSE(got);
        EXPECT_TRUE(contains(got.message(), c.named.u16string())) << fs::path(got.message());
        EXPECT_TRUE(contains(got.message(), u"終了します"));
        EXPECT_EQ(s.strWinDir, u"");
    }
    savedHome ? ::setenv("HOME", savedHome->c_str(), 1) : ::unsetenv("HOME");
    EXPECT_FALSE(fs::exists("/Ortolan.ini"));
    EXPECT_FALSE(fs::exists(m_root / "no-home")) << "a home folder is never made";
}

TEST_F(SettingsStoreTest, FirstStartCreatesBothFiles) {
    writeBytes(page(), "<html>left over with a password</html>");
    fs::permissions(page(), fs::perms(0644));
    m_fileWhenAsked = true;
    EXPECT_EQ(open(m_s), Opened::Created);
    EXPECT_EQ(m_messages, std::vector<std::u16string>{std::u16string(kFirstStart)});
    EXPECT_FALSE(m_fileWhenAsked) << "the message comes before the file is written";
    EXPECT_EQ(readBytes(ini()), "\r\n 0 \r\n\r\n\r\n");
    EXPECT_EQ(modeOf(ini()), 0600u);
    EXPECT_EQ(fs::file_size(page()), 0u);
    EXPECT_EQ(modeOf(page()), 0600u);

    const Settings back = reload();
    EXPECT_EQ(back.strInFile, u"");
    EXPECT_EQ(back.intKiru, 0);
    EXPECT_EQ(back.strUsr, u"");
    EXPECT_EQ(back.strPwd, u"");
}

TEST_F(SettingsStoreTest, SavedSettingsComeBackUnchanged) {
    struct Case {
        std::u16string path;
        std::int16_t flag;
        std::u16string user;
        std::u16string password;
    };
    const Case cases[] = {
        {u"C:\\ハム\\log,1.csv", 1, u"JA1ABC", u"pass,word"},
        {u"  \"quoted\" path  ", 0, u" \"JA1ABC\" ", u"  \"pw\"  "},
        {u"/home/局/ログ.csv", -1, u"ＪＡ１ＡＢＣ", u"パスワード①"},
        {u"", 0, u"", u"ORTOLAN-SEALED-1:looks sealed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag << " " << c.path.size());
        m_s.strInFile = c.path;
        m_s.intKiru = c.flag;
        m_s.strUsr = c.user;
        m_s.strPwd = c.password;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto saved = settings::ini_save(m_s);
        const Settings back = reload();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(saved);

        EXPECT_EQ(back.strInFile, c.path);
        EXPECT_EQ(back.intKiru, c.flag);
        EXPECT_EQ(back.strUsr, c.user);
        EXPECT_EQ(back.strPwd, c.password);
        const auto bytes = readBytes(ini());
        const auto line4 = bytes.substr(bytes.rfind("\r\n", bytes.size() - 3) + 2);
        EXPECT_TRUE(line4.starts_with(platform::kSealedMarker)) << line4;
        EXPECT_EQ(line4.find_first_of("\r\n"), line4.size() - 2) << "one line";
        EXPECT_EQ(modeOf(ini()), 0600u);
    }
    EXPECT_TRUE(m_messages.empty());
    // Windows-31J on disk: ハ is 83 6E and ム is 83 80; line 2 is blank, digit, blank.
    m_s.intKiru = 1;
    m_s.strInFile = u"C:\\ハム";
    ASSERT_TRUE(settings::ini_save(m_s));
    EXPECT_TRUE(readBytes(ini()).starts_with("C:\\\x83\x6E\x83\x80\r\n 1 \r\n"));
}

TEST_F(SettingsStoreTest, ReadsFilesWrittenByHandOrByOlderVersions) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string path;
        std::int16_t flag;
        std::u16string user;
        std::u16string password;
    };
    const Case cases[] = {
        {"plain password", "C:\\in.csv\r\n 1 \r\nJA1ABC\r\n pass,\"word\" \r\n", u"C:\\in.csv", 1, u"JA1ABC",
         u" pass,\"word\" "},
        {"flag without blanks", "p\r\n1\r\nu\r\npw\r\n", u"p", 1, u"u", u"pw"},
        {"negative flag", "p\r\n-1 \r\nu\r\npw\r\n", u"p", -1, u"u", u"pw"},
        {"flag not a number", "p\r\n x \r\nu\r\npw\r\n", u"p", 0, u"u", u"pw"},
        {"flag beyond 16 bits", "p\r\n 40000 \r\nu\r\npw\r\n", u"p", 0, u"u", u"pw"},
        {"Japanese in Windows-31J", "\x83\x6E\x83\x80.csv\r\n 0 \r\nu\r\n\r\n", u"ハム.csv", 0, u"u", u""},
        {"short file", "C:\\in.csv\r\n", u"C:\\in.csv", 0, u"", u""},
        {"ends without a line end", "a\r\n 1 ", u"a", 1, u"", u""},
        {"empty file", "", u"", 0, u"", u""},
        {"bare line feeds", "a\n 1 \nu\npw\n", u"a", 1, u"u", u"pw"},
        {"lines after the fourth", "a\r\n 1 \r\nu\r\npw\r\nmore\r\n", u"a", 1, u"u", u"pw"},
    };
    fs::create_directories(m_s.strWinDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(ini(), c.bytes);
        const Settings back = reload();
        EXPECT_EQ(back.strInFile, c.path);
        EXPECT_EQ(back.intKiru, c.flag);
        EXPECT_EQ(back.strUsr, c.user);
        EXPECT_EQ(back.strPwd, c.password);
    }
    EXPECT_TRUE(m_messages.empty());

    // The first start that reads a password kept in the clear seals it in the file.
    writeBytes(ini(), "C:\\in.csv\r\n 1 \r\nJA1ABC\r\nclear-pw\r\n");
    EXPECT_EQ(reload().strPwd, u"clear-pw");
    const auto bytes = readBytes(ini());
    EXPECT_TRUE(
        bytes.starts_with(std::string("C:\\in.csv\r\n 1 \r\nJA1ABC\r\n") + std::string(platform::kSealedMarker)));
    EXPECT_EQ(bytes.find("clear-pw"), std::string::npos);
    EXPECT_EQ(reload().strPwd, u"clear-pw");
}

// The user is told, the other settings are kept, and the file is left for the user's next save.
TEST_F(SettingsStoreTest, PasswordThatCannotBeOpenedIsReportedAndKept) {
    writeBytes(m_root / "other-machine", "fedcba9876543210fedcba9876543210\n");
    m_s.strPwd = u"pw";
    ASSERT_TRUE(settings::ini_save(m_s)); // makes this user's key
    const fs::path ownKey = m_root / "config/ortolan/protect.key";
    ASSERT_TRUE(fs::exists(ownKey));
    struct Case {
        const char* name;
        platform::ProtectIdentity identity;
    };
    const Case cases[] = {
        {"another user", {m_root / "other-key", "/etc/machine-id"}},
        {"another computer", {ownKey, m_root / "other-machine"}},
        {"damaged", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sealed = c.identity.keyFile.empty() ? platform::sealSecret("pw").value().substr(0, 40)
                                                       : platform::sealSecret("pw", c.identity).value();
        const std::string file = "a\r\n 1 \r\nu\r\n" + sealed + "\r\n";
        writeBytes(ini(), file);
        m_messages.clear();
        Settings back = openPaths();
        EXPECT_EQ(open(back), Opened::Found);
        EXPECT_EQ(m_messages, std::vector<std::u16string>{std::u16string(kUnreadable)});
        EXPECT_EQ(back.strInFile, u"a");
        EXPECT_EQ(back.intKiru, 1);
        EXPECT_EQ(back.strUsr, u"u");
        EXPECT_EQ(back.strPwd, u"");
        EXPECT_EQ(readBytes(ini()), file) << "untouched until the user saves";
        EXPECT_FALSE(settings::readyToUpload(back));
    }
}

TEST_F(SettingsStoreTest, AnUploadNeedsACallSignAndAPassword) {
    struct Case {
        std::u16string user, password, refusal; // refusal empty: ready
    };
    const Case cases[] = {
        {u"", u"", u"コールサインが設定されていません。設定でコールサインを入力して下さい。"},
        {u"", u"pw", u"コールサインが設定されていません。設定でコールサインを入力して下さい。"},
        {u"JA1ABC", u"", u"パスワードが設定されていません。設定でパスワードを入力して下さい。"},
        {u"JA1ABC", u"pw", u""},
    };
    for (const Case& c : cases) {
        m_s.strUsr = c.user;
        m_s.strPwd = c.password;
        const auto ready = settings::readyToUpload(m_s);
        EXPECT_EQ(ready.ok(), c.refusal.empty());
        if (!ready.ok()) {
            EXPECT_EQ(ready.message(), c.refusal);
        }
    }
}

TEST_F(SettingsStoreTest, UnreadableFileIsReportedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"not Windows-31J", [](const fs::path& p) { writeBytes(p, "a\r\n 1 \r\nu\x80\r\npw\r\n"); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    fs::create_directories(m_s.strWinDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ini());
        c.make(ini());
        const auto before = fs::is_regular_file(ini()) ? readBytes(ini()) : "";
        Settings s = openPaths();
        s.strInFile = u"stale";
        s.intKiru = 1;
        s.strUsr = u"stale";
        s.strPwd = u"stale";
        m_messages.clear();

        EXPECT_EQ(open(s), Opened::Failed);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_TRUE(contains(m_messages[0], s.strIniFile));
        EXPECT_FALSE(contains(m_messages[0], kFirstStart));
        EXPECT_EQ(s.strInFile, u"");
        EXPECT_EQ(s.intKiru, 0);
        EXPECT_EQ(s.strUsr, u"");
        EXPECT_EQ(s.strPwd, u"");
        EXPECT_EQ(fs::is_regular_file(ini()) ? readBytes(ini()) : "", before);
        EXPECT_FALSE(fs::exists(page())) << "no first-start steps";
    }
    EXPECT_TRUE(contains(m_messages[0], u"Is a directory"));
}

TEST_F(SettingsStoreTest, RefusedSettingLeavesTheFileAsItWas) {
    ASSERT_EQ(open(m_s), Opened::Created);
    const auto before = readBytes(ini());
    struct Case {
        std::u16string Settings::*field;
        std::u16string value;
        std::u16string_view name;
    };
    const Case cases[] = {
        {&Settings::strInFile, u"C:\\café.csv", u"入力ファイル"},
        {&Settings::strUsr, u"JA1ABC\r\nx", u"ユーザー名"},
        {&Settings::strPwd, u"pw\U0001F600", u"パスワード"},
        {&Settings::strPwd, u"pw\nsecond", u"パスワード"},
    };
    for (const auto& c : cases) {
        Settings s = m_s;
        s.*(c.field) = c.value;
        const auto saved = settings::ini_save(s);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.message().starts_with(c.name)) << fs::path(saved.message());
        EXPECT_FALSE(contains(saved.message(), c.value));
        EXPECT_EQ(readBytes(ini()), before);
    }
}

TEST_F(SettingsStoreTest, FailedSaveKeepsTheOldFile) {
    m_s.strUsr = u"JA1OLD";
    m_s.strPwd = u"old password";
    ASSERT_TRUE(settings::ini_save(m_s));
    const auto before = readBytes(ini());

    // A file size limit makes the write stop part way, as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Settings changed = m_s;
    changed.strInFile = std::u16string(200, u'x');
    const auto failed = settings::ini_save(changed);
    ::setrlimit(RLIMIT_FSIZE, &saved);

    ASSERT_FALSE(failed);
    EXPECT_TRUE(contains(failed.message(), m_s.strIniFile));
    EXPECT_TRUE(contains(failed.message(), u"File too large"));
    EXPECT_EQ(readBytes(ini()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_s.strWinDir), fs::directory_iterator()), 2)
        << "only the settings file and the key, no temporary file";

    // A folder that went away: the message names the path and the reason.
    Settings gone = m_s;
    gone.strIniFile = (m_root / "gone/Ortolan.ini").u16string();
    const auto goneFailure = settings::ini_save(gone);
    ASSERT_FALSE(goneFailure);
    EXPECT_TRUE(contains(goneFailure.message(), gone.strIniFile));
    EXPECT_TRUE(contains(goneFailure.message(), u"No such file or directory"));
}

// Whatever the settings file holds, even none that can be read.
TEST_F(SettingsStoreTest, EveryStartEmptiesTheLeftoverPage) {
    EXPECT_TRUE(settings::removeLeftovers(m_s));
    EXPECT_FALSE(fs::exists(page()));
    fs::create_directories(m_s.strWinDir);
    const std::string files[] = {"a\r\n 1 \r\nu\x80\r\npw\r\n", "a\r\n 1 \r\nu\r\npw\r\n"};
    for (const auto& file : files) {
        writeBytes(ini(), file);
        writeBytes(page(), "ADIFData with the password");
        Settings s = openPaths();
        open(s);
        EXPECT_EQ(fs::file_size(page()), 0u);
    }
}

// A run killed or crashed while it writes: the next start leaves no temporary file and no page
// with the password in it. The child does what a run does: it arms the removal of the page, then
// writes the page and saves the settings over and over, until the signal comes at a moment of
// chance.
TEST_F(SettingsStoreTest, StartAfterAKilledWriteLeavesNoPassword) {
    const std::string password = "kill-test-password";
    m_s.strUsr = u"JA1ABC";
    m_s.strPwd = std::u16string(password.begin(), password.end());
    ASSERT_TRUE(settings::ini_save(m_s));
    std::string pageBytes;
    while (pageBytes.size() < (2 << 20)) {
        pageBytes += "<QSO record> ADIFData " + password + "\r\n";
    }
    const fs::path folders[] = {m_s.strWinDir, fs::path(m_s.strHtmFile).parent_path()};
    // Whether a file in the two folders holds the password (a sealed one does not).
    const auto passwordLeft = [&] {
        for (const auto& folder : folders) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (readBytes(entry.path()).find(password) != std::string::npos) {
                    return entry.path().filename().string();
                }
            }
        }
        return std::string();
    };
    std::mt19937 chance(20261220);
    for (int sig : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(sig);
        int leftBehind = 0;
        for (int round = 0; round < 60; ++round) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::signal(SIGSEGV, SIG_DFL); // a sanitizer's handler would make an exit of the crash
                platform::removeFileAtExit(page());
                (void)!::write(ready[1], "r", 1);
                for (;;) {
                    (void)platform::replaceFile(page(), pageBytes);
                    (void)settings::ini_save(m_s);
                }
            }
            char armed = 0;
            ASSERT_EQ(::read(ready[0], &armed, 1), 1);
            ::close(ready[0]);
            ::close(ready[1]);
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(chance));
            ::kill(child, sig);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
            leftBehind += !passwordLeft().empty();

            Settings next = openPaths();
            ASSERT_TRUE(settings::removeLeftovers(next));
            ASSERT_EQ(passwordLeft(), "") << "after round " << round;
            const Settings back = reload();
            EXPECT_EQ(back.strPwd, m_s.strPwd) << "the settings file is the old one or the new one, whole";
        }
        EXPECT_GT(leftBehind, 0) << "no kill came at a moment that leaves the password behind";
    }
}

} // namespace
