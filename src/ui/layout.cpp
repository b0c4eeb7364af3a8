// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layout.h"

#include "ui/font_faces.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <cmath>

namespace ui {

namespace {

double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

// Letters never come closer than this share of their own spacing, nor does a text shrink below
// this size: past them a text would be hard to read, however well it fits.
constexpr qreal kTightestSpacing = 90.0;
constexpr qreal kSmallestPointSize = 6.0;
constexpr qreal kPointStep = 0.25;

// Whether a one-line label's text fits its box in font: measured on the font alone, so that trying
// a size costs one measurement and no font change of the label (each of which re-resolves and
// re-polishes it).
bool lineFits(const QString& text, const QSizeF& box, const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(text) <= box.width() && metrics.height() <= box.height();
}

// font, or the nearest to it in which text fits box on one line: the letters a little closer
// first, then a smaller size, a quarter point at a time.
QFont fittingLineFont(QFont font, const QString& text, const QSizeF& box) {
    for (qreal spacing = 100.0; !lineFits(text, box, font) && spacing > kTightestSpacing;) {
        spacing -= 1.0;
        font.setLetterSpacing(QFont::PercentageSpacing, spacing);
    }
    while (!lineFits(text, box, font) && font.pointSizeF() - kPointStep >= kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - kPointStep);
    }
    return font;
}

bool wrappedFits(const QLabel* label) {
    return label->heightForWidth(label->width()) <= label->height();
}

} // namespace

int twips(int value) {
    return static_cast<int>(std::lround(value * logicalDpi() / 1440.0));
}

QRect twipsRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}

void placeTwips(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(twipsRect(left, top, width, height));
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = makeNamed<QLabel>(parent, name);
    label->setText(text);
    return label;
}

QLineEdit* makeLineEdit(QWidget* parent, const char* name) {
    // Only the application object hears of the change: no window is told, and no widget font but
    // the new box's (which comes from its window anyway) is resolved against it.
    const QFont applicationFont = QGuiApplication::font();
    QGuiApplication::setFont(parent->font());
    auto* box = makeNamed<QLineEdit>(parent, name);
    QGuiApplication::setFont(applicationFont);
    return box;
}

void centreOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), screen->availableGeometry())
                         .topLeft());
    }
}

QFont windowsFont(const QString& family, qreal pointSize, bool bold) {
    const QString face = installedFace(family);
    // One family and no list: a font with a list of families has the system's fallbacks for its
    // face looked up as soon as it is first used, a few milliseconds at each start for every face.
    // The Latin faces here show Latin captions; a Japanese glyph one of them lacks would still come
    // from the system's fallback for the face, an IPA face, not a box.
    QFont font(face);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void fitTextToBox(QLabel* label) {
    QFont font = label->font();
    if (label->wordWrap()) {
        // A wrapped text's height depends on where the label breaks it, which only the label knows.
        while (!wrappedFits(label) && font.pointSizeF() - kPointStep >= kSmallestPointSize) {
            font.setPointSizeF(font.pointSizeF() - kPointStep);
            label->setFont(font);
        }
        return;
    }
    const QSizeF box = label->contentsRect().size();
    if (!lineFits(label->text(), box, font)) {
        label->setFont(fittingLineFont(font, label->text(), box));
    }
}

void fitLineEditText(QLineEdit* box, const QString& text, const QFont& font) {
    // The box keeps a margin of its own beside the text on each side and room for its cursor; a text
    // that takes all of the rest is scrolled a pixel or two, and its first letter cut, so a few
    // pixels are left free.
    constexpr int kLineEditRoom = 8;
    const QSizeF room(box->contentsRect().width() - kLineEditRoom, box->contentsRect().height());
    const QFont fitting = lineFits(text, room, font) ? font : fittingLineFont(font, text, room);
    if (fitting != box->font()) {
        box->setFont(fitting);
    }
    box->setText(text);
}

QColor bgrColor(unsigned value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QColor menuColour() {
    return QApplication::palette("QMenu").color(QPalette::Active, QPalette::Button);
}

} // namespace ui
