// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace ui {

// Window places and sizes are given in twips (1/1440 inch); the screen's logical resolution
// turns them into pixels, 15 twips to a pixel at 96 dpi.
int twips(int value);
QRect twipsRect(int left, int top, int width, int height);
// Places a control at (left, top) with (width x height), all in twips.
void placeTwips(QWidget* w, int left, int top, int width, int height);

// A control of the window `parent` with its fixed name, which is also its Qt object name: tests
// and the design find the controls by it.
template <typename Control> Control* makeNamed(QWidget* parent, const char* name) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// A label of the window `parent`, named as makeNamed does, with its text.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text);

// A button of the window `parent` (a push button, or another kind such as a check box), named as
// makeNamed does, with its text and its tool tip.
template <typename Button = QPushButton>
Button* makeButton(QWidget* parent, const char* name, const QString& text, const QString& tip) {
    auto* button = makeNamed<Button>(parent, name);
    button->setText(text);
    button->setToolTip(tip);
    return button;
}

// A line edit of the window `parent`, named as makeNamed does. A new line edit lays out its empty
// text once in the application's font before it takes its window's: made while the application's
// font is the window's, it loads no font that nothing draws with (a few milliseconds at start).
QLineEdit* makeLineEdit(QWidget* parent, const char* name);

// Puts the window in the middle of the primary screen's free area (without panels and docks).
void centreOnScreen(QWidget* window);

// The windows name the Windows fonts they were drawn with; this maps each to an installed font
// that looks alike (IPA Gothic for the MS Gothic family), so every Japanese text renders.
QFont windowsFont(const QString& family, qreal pointSize, bool bold = false);

// The look-alike fonts are not the fonts a window was laid out with, and most run wider or taller.
// This keeps the label's place and size and makes its text fit inside, as it was meant to: a
// single line first runs its letters a little closer, then, like a wrapped text, gets a smaller
// size, a quarter point at a time, until the whole text shows.
void fitTextToBox(QLabel* label);
// Shows text in the one-line box, in font where it fits, else as fitTextToBox would make it fit:
// a long message then shows whole instead of cut at both ends.
void fitLineEditText(QLineEdit* box, const QString& text, const QFont& font);

// A 0x00BBGGRR colour value (red in the low byte) as a QColor.
QColor bgrColor(unsigned value);

// The system's menu colour: the background the theme gives menus (the Windows theme puts the
// system's menu colour there), which is not always the window colour.
QColor menuColour();

} // namespace ui
