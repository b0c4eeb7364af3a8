// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

#include "mainwin/picture_box.h"

// A progress bar drawn on a picture box handed to it: a bar growing from the left (or from the
// bottom) in proportion to Value / Max, with the value and its unit centred on the box. Fills
// use the not-xor pen, so the part of the label under the bar comes out in reversed colours.
//
// Every assignment but Target redraws at once on the target, since the conversion run that moves
// the bar never returns to the event loop. Without a target the values are only stored. A run
// assigns a value for each of up to 2000 records but shows at most 101 pictures: an assignment
// that leaves the picture as the box shows it draws nothing; one that moves the value redraws
// only the pixels the label and the bar's edge cover now or covered before, and the box repaints
// on screen only those, at most once a display frame while the bar is on its way and at once when
// it is full.
class clsProgressBar {
public:
    // Class_Initialize: the defaults, and no target yet.
    clsProgressBar() = default;

    // Takes the box to draw on (the box stays its window's; a box that goes away is simply
    // forgotten), clears it, keeps its image, spans its width over Max and draws the value 0.
    void Target(PictureBox* picNewTarget);

    std::int32_t Value() const { return m_value; }
    // Clamps to 0 .. Max, stores and draws.
    void Value(std::int32_t lngNewValue);

    std::uint32_t BarColor() const { return m_barColor; }
    void BarColor(std::uint32_t lngNewBarColor);

    std::int32_t Max() const { return m_max; }
    // Both scales of the box become the new Max.
    void Max(std::int32_t lngNewMax);

    QString Unit() const { return m_unit; }
    void Unit(const QString& strNewUnit);

    // 0 is False, any other value True; read back as stored.
    std::int16_t ValueShow() const { return m_valueShow; }
    void ValueShow(std::int16_t bolNewValue);

    std::uint32_t BackColor() const { return m_backColor; }
    void BackColor(std::uint32_t lngNewBackColor);

    // 0 horizontal, 1 vertical, anything else: the box and the label without a bar.
    std::int32_t Style() const { return m_style; }
    void Style(std::int32_t lngNewStyle);

private:
    // Everything the picture depends on besides the box.
    struct Look {
        std::int32_t value, max, style;
        std::uint32_t barColor, backColor;
        QString unit;
        bool showValue;
        bool operator==(const Look&) const = default;
    };
    // Where a picture's steps draw, in the box's pixels: the label, the bar and the rest.
    struct Areas {
        QRect label, bar, back;
    };

    void Redraw();
    void draw();
    void show(PictureBox& box) const;
    Look look() const;

    QPointer<PictureBox> m_target;
    std::int32_t m_value = 0;
    std::uint32_t m_barColor = 0x800000;
    std::uint32_t m_backColor = 0xFFFFFF;
    std::int32_t m_max = 100;
    QString m_unit = QStringLiteral("%");
    std::int16_t m_valueShow = -1;
    std::int32_t m_style = 0;
    // What the target shows now, if no one has drawn on it since: the box's change count then.
    std::optional<Look> m_drawn;
    Areas m_drawnAreas;
    std::uint64_t m_drawnAtChange = 0;
};

// The share of records written, in whole percent for the bar: intRec / lngCount * 100 with the
// division first, rounded to nearest with ties to even (12.5 gives 12, 37.5 gives 38), at most
// 100. A count of 0 gives 0 rather than a division by zero.
std::int32_t progressPercent(std::int32_t intRec, std::int32_t lngCount);
