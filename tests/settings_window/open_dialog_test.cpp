// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_fixture.h"

#include "settings/modcmopen.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

// What the system's dialog was set up with when it opened.
struct DialogSeen {
    bool seen = false;
    QStringList filters;
    QString selectedFilter;
    QString directory;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QWidget* parent = nullptr;
};

// Waits for the modal file dialog, records it and lets `act` answer it as the user would.
class DialogDriver : public QObject {
public:
    DialogDriver(std::function<void(QFileDialog*)> act) : m_act(std::move(act)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || m_seen.seen) return;
            m_seen = {true,
                      dialog->nameFilters(),
                      dialog->selectedNameFilter(),
                      dialog->directory().absolutePath(),
                      dialog->fileMode(),
                      dialog->parentWidget()};
            m_act(dialog);
        });
        m_timer.start(5);
    }
    const DialogSeen& seen() const { return m_seen; }

private:
    std::function<void(QFileDialog*)> m_act;
    QTimer m_timer;
    DialogSeen m_seen;
};

class OpenDialogTest : public SettingsFixture {};

// A filter text with its NULs: the literal's own closing NUL is not part of it.
template <std::size_t N> QString nulTexts(const char16_t (&text)[N]) {
    return QString::fromUtf16(text, N - 1);
}

const QString kFilter = nulTexts(u"csvﾌｧｲﾙ(*.csv)\0*.csv\0全てのﾌｧｲﾙ(*.*)\0*.*\0");

TEST(NameFilters, PairsBecomeNameFilters) {
    struct Case {
        QString filter;
        QStringList expected;
    };
    for (const Case& c : {
             Case{kFilter, {QStringLiteral("csvﾌｧｲﾙ(*.csv)"), QStringLiteral("全てのﾌｧｲﾙ(*.*)")}},
             Case{nulTexts(u"ログ\0*.csv;*.txt\0"), {QStringLiteral("ログ (*.csv *.txt)")}},
             Case{QString(), {}},
         }) {
        EXPECT_EQ(modCmOpen::nameFiltersFrom(c.filter), c.expected) << c.filter.toStdString();
    }
}

TEST_F(OpenDialogTest, SystemDialogOffersCsvFirstAndStartsInTheGivenFolder) {
    QDir files(m_files.path());
    ASSERT_TRUE(files.mkpath(QStringLiteral("start")) && files.mkpath(QStringLiteral("ログ")));
    const QString start = files.filePath(QStringLiteral("start"));
    const QString target = files.filePath(QStringLiteral("ログ/qso.csv"));
    QFile(target).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        bool choose;
        QString result;
        QString cwdAfter;
    };
    for (const Case& c : {Case{"Cancel", false, QString(), m_savedCwd},
                          // The choice as the system writes paths ('\\' on Windows).
                          Case{"Choose", true, QDir::toNativeSeparators(target), QFileInfo(target).absolutePath()}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir::setCurrent(m_savedCwd));
        QWidget owner;
        DialogDriver driver([&](QFileDialog* dialog) {
            if (!c.choose) {
                dialog->reject();
                return;
            }
            dialog->selectFile(target);
            static_cast<QDialog*>(dialog)->accept(); // as the Open button does
        });
        const QString result = modCmOpen::ShowOpenDialog(&owner, kFilter, start);

        ASSERT_TRUE(driver.seen().seen);
        EXPECT_EQ(driver.seen().filters,
                  (QStringList{QStringLiteral("csvﾌｧｲﾙ(*.csv)"), QStringLiteral("全てのﾌｧｲﾙ(*.*)")}));
        EXPECT_EQ(driver.seen().selectedFilter, QStringLiteral("csvﾌｧｲﾙ(*.csv)"));
        EXPECT_EQ(driver.seen().directory, start);
        EXPECT_EQ(driver.seen().mode, QFileDialog::ExistingFile);
        EXPECT_EQ(driver.seen().parent, &owner);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(QDir::currentPath(), c.cwdAfter);
    }
}

} // namespace
