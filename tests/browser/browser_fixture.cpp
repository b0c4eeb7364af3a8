#include "browser_fixture.h"

#include "browser/web_browser.h"
#include "platform/codepage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>
#include <optional>

namespace testing_support {

namespace {
// The application ends with the test program's run, before the engine's own statics go.
class EngineAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        browser::prepareEngineEnvironment();
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[13] = "browser_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
} // namespace

void ensureEngineApp() {
    if (QApplication::instance()) return;
    auto* environment = new EngineAppEnvironment;
    ::testing::AddGlobalTestEnvironment(environment);
    // Registered while the tests already run, so it is set up here by hand.
    environment->SetUp();
}

QByteArray testData(const QString& name) {
    QFile file(QStringLiteral(ORTOLAN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeStandInPage(const QString& path, const QByteArray& adif, const QString& action) {
    // The field's quotation marks, ampersands and angle brackets as character references; in
    // Windows-31J these bytes never occur inside a double-byte character, so bytes can be replaced.
    QByteArray value = adif;
    value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    const std::u16string head =
        u"<HTML><BODY bgcolor=\"#ffff80\"><CENTER><HEAD><B><FONT SIZE=+2>eQSLへデータをアップロードします。"
        u"</FONT></B></HEAD></CENTER><BR><BR><CENTER>下のボタンをクリックし、結果が表示されるまでお待ち下さい。"
        u"</CENTER><BR><CENTER>警告・エラー等の表示だった場合、確認の上必要に応じて再度アップロードして下さい。"
        u"</CENTER><BR><BR><CENTER>*****　ただし結果表示は英語です。自力翻訳願います(^^;)　******</CENTER>\r\n"
        u"<FORM METHOD=POST ACTION=\"" +
        action.toStdU16String() + u"\"><INPUT TYPE=HIDDEN NAME=\"ADIFData\" VALUE=\"";
    const std::u16string tail =
        u"\"><BR><CENTER><INPUT TYPE=SUBMIT VALUE=\"アップロード開始\"></CENTER></FORM></BODY></HTML>\r\n";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(*platform::encodeWindows31J(head)));
    file.write(value);
    file.write(QByteArray::fromStdString(*platform::encodeWindows31J(tail)));
}

std::optional<QPoint> elementCentre(QWebEngineView* view, const QString& selector) {
    std::optional<QPoint> centre;
    bool done = false;
    const QString script = QStringLiteral("(function(){var e=document.querySelector('%1');if(!e)return null;"
                                          "e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
                                          "return [r.left+r.width/2,r.top+r.height/2];})()")
                               .arg(selector);
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
        const QVariantList xy = result.toList();
        if (xy.size() == 2) centre = QPoint(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) return std::nullopt;
    return centre;
}

void clickInView(QWebEngineView* view, QPoint pos) {
    // The engine takes its input through the view's focus proxy, the widget it renders into.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseMove(target, pos);
    QTest::mouseClick(target, Qt::LeftButton, {}, pos);
}

void BrowserTest::SetUp() {
    ASSERT_TRUE(m_config.isValid() && m_runtime.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    ensureEngineApp();
}

std::unique_ptr<frmBrowser> BrowserTest::openWindow(QWidget* mainWindow, const QString& uploadAddress,
                                                    const QString& startingAddress) {
    auto window = std::make_unique<frmBrowser>(mainWindow, pagePath(), uploadAddress);
    window->setStartingAddress(startingAddress);
    QSignalSpy loads(window->brwWebBrowser, &browser::WebBrowser::DownloadComplete);
    window->show();
    if (mainWindow) mainWindow->hide();
    if (!startingAddress.isEmpty()) {
        EXPECT_TRUE(loads.wait(20000)) << "the page did not load";
    }
    return window;
}

bool BrowserTest::waitForLoads(frmBrowser& window, int count) {
    QSignalSpy loads(window.brwWebBrowser, &browser::WebBrowser::DownloadComplete);
    return QTest::qWaitFor([&] { return loads.count() >= count; }, 20000);
}

} // namespace testing_support
