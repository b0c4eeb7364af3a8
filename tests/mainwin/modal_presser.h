// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace testing_support {

// Presses the button of that name in the first modal box of that name to show.
class ModalPresser : public QObject {
public:
    ModalPresser(QString box, QString button, std::function<void(QWidget*)> before = {})
        : m_box(std::move(box)), m_button(std::move(button)), m_before(std::move(before)) {
        // A box run with exec() holds up the test's own code but still delivers timer ticks, so
        // the press comes from one.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A tick that finds another box waits for the next, so two pressers can be armed at
            // once.
            if (!modal || modal->objectName() != m_box || !modal->isVisible()) {
                return;
            }
            // Stopped before the click, which may open a further box whose event loop would
            // deliver more ticks.
            m_timer.stop();
            seen = true;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = box->text();
                caption = box->windowTitle();
                for (auto* b : box->buttons()) {
                    buttons << b->text();
                }
            }
            if (m_before) {
                m_before(modal);
            }
            QTest::mouseClick(modal->findChild<QPushButton*>(m_button), Qt::LeftButton);
        });
        m_timer.start(5);
    }
    // Stays false if the box never showed; the texts below are filled only from a QMessageBox.
    bool seen = false;
    QString text, caption;
    QStringList buttons;

private:
    QString m_box, m_button;
    std::function<void(QWidget*)> m_before;
    QTimer m_timer;
};

} // namespace testing_support
