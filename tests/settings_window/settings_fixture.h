// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every test gets its own settings and runtime folders, a settings file saved there before the
// window opens, and the process's current directory put back afterwards.

#include "settings/settings_store.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_files.isValid());
        m_savedCwd = QDir::currentPath();

        ASSERT_TRUE(settings::windir_get(m_s));
        ASSERT_TRUE(settings::buildPaths(m_s));
        ASSERT_FALSE(m_s.strIniFile.empty());
        m_iniPath = QString::fromStdU16String(m_s.strIniFile);
        m_stored = m_s;
        m_stored.strInFile = u"/home/ja1old/前回のログ.csv";
        m_stored.intKiru = 1;
        m_stored.strUsr = u"JA1OLD";
        m_stored.strPwd = u"old-secret";
        ASSERT_TRUE(settings::ini_save(m_stored));
        m_fileBefore = iniBytes();
    }

    void TearDown() override { QDir::setCurrent(m_savedCwd); }

    QByteArray iniBytes() const {
        QFile f(m_iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // What the main window's opening reads back from the file.
    settings::Settings reload() const {
        settings::Settings fresh;
        fresh.strWinDir = m_stored.strWinDir;
        fresh.strIniFile = m_stored.strIniFile;
        fresh.strHtmFile = m_stored.strHtmFile;
        const auto loaded = settings::ini_load(fresh);
        EXPECT_TRUE(loaded && loaded.value().found && loaded.value().messages.empty()) << loaded.message().size();
        return fresh;
    }

    static void expectSameSettings(const settings::Settings& a, const settings::Settings& b) {
        EXPECT_EQ(a.strInFile, b.strInFile);
        EXPECT_EQ(a.intKiru, b.intKiru);
        EXPECT_EQ(a.strUsr, b.strUsr);
        EXPECT_EQ(a.strPwd, b.strPwd);
    }

    testing_support::TempHome m_home;
    QTemporaryDir m_files; // log exports the tests pick
    QString m_savedCwd;
    QString m_iniPath;           // the settings file of this test's folders
    settings::Settings m_s;      // the working settings the window edits
    settings::Settings m_stored; // what the file held before the window opened
    QByteArray m_fileBefore;
};
