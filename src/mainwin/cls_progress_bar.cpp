// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/cls_progress_bar.h"

#include <QRegion>
#include <cmath>

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFF;
} // namespace

void clsProgressBar::Target(PictureBox* picNewTarget) {
    m_target = picNewTarget;
    m_drawn.reset();
    if (!m_target) return;
    m_target->Cls();
    m_target->AutoRedraw(true);
    m_target->ScaleWidth(m_max);
    Value(0);
}

void clsProgressBar::Value(std::int32_t lngNewValue) {
    if (lngNewValue < 0) {
        lngNewValue = 0;
    } else if (lngNewValue > m_max) {
        lngNewValue = m_max;
    }
    m_value = lngNewValue;
    draw();
}

clsProgressBar::Look clsProgressBar::look() const {
    return {m_value, m_max, m_style, m_barColor, m_backColor, m_unit, m_valueShow != 0};
}

void clsProgressBar::draw() {
    if (!m_target) return;
    PictureBox& box = *m_target;
    const Look now = look();
    const bool untouched = m_drawn && m_drawnAtChange == box.changeCount();
    if (untouched && *m_drawn == now) {
        show(box); // the same picture; it may still have to reach the screen
        return;
    }

    // nearbyint rounds to nearest with ties to even under the default rounding mode.
    const double w = std::nearbyint(box.ScaleWidth());
    const double h = std::nearbyint(box.ScaleHeight());
    const QString label = m_valueShow != 0 ? QString::number(m_value) + m_unit : m_unit;
    const double labelX = m_max / 2.0 - box.TextWidth(label) / 2.0;
    const double labelY = (h - box.TextHeight(label)) / 2.0;
    const double barH = m_value == 0 ? 0 : h;

    // The fills of each style, as corners: the bar, then the rest of the box.
    struct Fill {
        double x1, y1, x2, y2;
    };
    Fill bar{}, back{};
    const bool fills = m_style == 0 || m_style == 1;
    if (m_style == 0) {
        bar = {0, 0, static_cast<double>(m_value), barH};
        back = {static_cast<double>(m_value), 0, w, box.ScaleHeight()};
    } else if (m_style == 1) {
        bar = {0, barH, w, barH - m_value};
        back = {0, 0, w, barH - m_value};
    }
    box.CurrentX(labelX);
    box.CurrentY(labelY);
    Areas areas{box.PrintArea(label), {}, {}};
    if (fills) {
        areas.bar = box.LineArea(bar.x1, bar.y1, bar.x2, bar.y2);
        areas.back = box.LineArea(back.x1, back.y1, back.x2, back.y2);
    }

    // A new value alone changes only the label and the pixels between the bar's old and new edge;
    // the same steps, kept to those pixels, leave the rest of the picture as it is.
    bool onlyTheValue = false;
    if (untouched) {
        Look moved = *m_drawn;
        moved.value = now.value;
        onlyTheValue = moved == now;
    }
    if (onlyTheValue) {
        box.Clip(QRegion(m_drawnAreas.label) + areas.label + (QRegion(m_drawnAreas.bar) ^ areas.bar) +
                 (QRegion(m_drawnAreas.back) ^ areas.back));
    }

    box.Cls();
    box.DrawMode(PictureBox::kCopyPen);
    box.Line(0, 0, w, h, kWhite);
    box.DrawMode(PictureBox::kNotXorPen);
    box.ForeColor(m_barColor);
    box.CurrentX(labelX);
    box.CurrentY(labelY);
    box.Print(label);
    if (fills) {
        box.Line(bar.x1, bar.y1, bar.x2, bar.y2, m_barColor);
        box.Line(back.x1, back.y1, back.x2, back.y2, m_backColor);
    }
    if (onlyTheValue) box.ClipOff();

    m_drawn = now;
    m_drawnAreas = areas;
    m_drawnAtChange = box.changeCount();
    show(box);
}

void clsProgressBar::show(PictureBox& box) const {
    // A run moves the bar far faster than the display shows frames, so the steps on the way reach
    // the screen once a frame; the full bar, the end of the work, at once.
    if (m_value == m_max) {
        box.Refresh();
    } else {
        box.RefreshPaced();
    }
}

void clsProgressBar::Redraw() {
    Value(m_value);
}

void clsProgressBar::BarColor(std::uint32_t lngNewBarColor) {
    m_barColor = lngNewBarColor;
    Redraw();
}

void clsProgressBar::Max(std::int32_t lngNewMax) {
    m_max = lngNewMax;
    if (m_target) {
        m_target->ScaleWidth(lngNewMax);
        m_target->ScaleHeight(lngNewMax);
    }
    Redraw();
}

void clsProgressBar::Unit(const QString& strNewUnit) {
    m_unit = strNewUnit;
    Redraw();
}

void clsProgressBar::ValueShow(std::int16_t bolNewValue) {
    m_valueShow = bolNewValue;
    Redraw();
}

void clsProgressBar::BackColor(std::uint32_t lngNewBackColor) {
    m_backColor = lngNewBackColor;
    Redraw();
}

void clsProgressBar::Style(std::int32_t lngNewStyle) {
    m_style = lngNewStyle;
    Max(m_max);
    Redraw();
}

std::int32_t progressPercent(std::int32_t intRec, std::int32_t lngCount) {
    if (lngCount == 0) return 0;
    const double p = static_cast<double>(intRec) / lngCount * 100.0;
    const double rounded = std::nearbyint(p);
    return static_cast<std::int32_t>(rounded > 100.0 ? 100.0 : rounded);
}
