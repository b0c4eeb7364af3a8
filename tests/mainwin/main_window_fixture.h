// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the main window's tests share: a home of their own for the program's settings, sent records
// and page, its places as the windows name them, and every window closed after a case.

#include "mainwin/module1.h"
#include "temp_home.h"

#include <QApplication>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

// One line of the logging program's export: QSO n, a call sign of its own (JA1 and three letters) on
// date at 12:34 JST, on freq MHz in mode, report 599, message TNX; every other item empty.
inline std::string exportLine(int n, const std::string& mode, const std::string& freq, const std::string& date) {
    std::string call = "JA1";
    for (int i = 0, v = n; i < 3; ++i, v /= 26) {
        call += static_cast<char>('A' + v % 26);
    }
    std::string items[35];
    items[1] = call;
    items[8] = "599";
    items[10] = freq;
    items[11] = mode;
    items[13] = date;
    items[14] = "12:34";
    items[16] = "J";
    items[33] = "TNX";
    std::string line;
    for (int i = 0; i < 35; ++i) {
        line += (i ? "," : "") + items[i];
    }
    return line + "\r\n";
}

class MainWindowFixture : public ::testing::Test {
protected:
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->close();
        }
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_module.reset();
    }

    QString inHome(const std::string& name) const { return QString::fromStdString((m_home / name).string()); }
    // The program's settings folder in the test's home, and a file in it.
    QString settingsFolder() const { return QString::fromStdU16String(m_home.settingsFolder().u16string()); }
    QString inSettings(const std::string& name) const {
        return QString::fromStdU16String((m_home.settingsFolder() / name).u16string());
    }
    QString runtimeFolder() const { return QString::fromStdU16String(m_home.runtimeFolder().u16string()); }

    testing_support::TempHome m_home;
    std::unique_ptr<Module1> m_module;
};
