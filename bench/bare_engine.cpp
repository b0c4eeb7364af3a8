// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for Execute: a bare Qt WebEngine program whose button opens a window that loads a
// given page file, with what the program sets for the engine (the environment made before the
// application, the off-the-record profile and its settings) and the program's browser size. Its
// button carries the main window's Japanese label, as the bare window's do.
//   bare_engine PAGE_FILE

#include "browser/address_rule.h"
#include "platform/engine_environment.h"
#include "browser/web_browser.h"
#include "service/service.h"
#include "ui/layout.h"

#include <QApplication>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

namespace {

class PageWindow : public QWidget {
public:
    explicit PageWindow(const QString& pageFile)
        : m_rule(pageFile, QString::fromUtf8(service::kUploadAddress.data(), service::kUploadAddress.size())),
          m_profile(browser::makeUploadProfile(m_rule, this)), m_view(new QWebEngineView(this)) {
        setAttribute(Qt::WA_DeleteOnClose);
        m_view->setPage(new QWebEnginePage(m_profile, m_view));
        m_view->setFixedSize(ui::twips(7680), ui::twips(3855));
        (new QVBoxLayout(this))->addWidget(m_view);
        show();
        m_view->load(QUrl::fromLocalFile(pageFile));
    }
    // The page must go before its profile.
    ~PageWindow() override { delete m_view; }

private:
    browser::AddressRule m_rule;
    QWebEngineProfile* m_profile;
    QWebEngineView* m_view;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: bare_engine PAGE_FILE\n", stderr);
        return 2;
    }
    const QString pageFile = QString::fromLocal8Bit(argv[1]);
    platform::prepareEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    auto* load = new QPushButton(QStringLiteral("実　行"), &window);
    load->setObjectName(QStringLiteral("load"));
    QObject::connect(load, &QPushButton::clicked, [&] { new PageWindow(pageFile); });
    (new QVBoxLayout(&window))->addWidget(load);
    window.show();
    return app.exec();
}
