// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>

// A drawing surface in the manner of a classic picture box: a persistent image the size of the
// inner area, a user scale over that area, a drawing position, a foreground colour and a draw
// mode for fills. The progress bar draws on it; the main window only places and shows it.
//
// Coordinates are in the box's scale: x from 0 at the inner left edge to ScaleWidth at the inner
// right edge, y from 0 at the inner top edge to ScaleHeight at the inner bottom edge. Until a
// scale is set, each axis is measured in twips (1440 to the inch of the screen's logical dpi).
// Colours are 0x00BBGGRR values (red in the low byte).
class PictureBox : public QFrame {
public:
    // Draw modes for fills.
    static constexpr int kCopyPen = 13;   // the fill colour replaces the pixel
    static constexpr int kNotXorPen = 10; // the pixel becomes NOT (pixel XOR fill colour)

    explicit PictureBox(QWidget* parent = nullptr);

    // Erases the drawing to the box's background colour and puts the drawing position at 0, 0.
    void Cls();

    bool AutoRedraw() const { return m_autoRedraw; }
    void AutoRedraw(bool on) { m_autoRedraw = on; }

    double ScaleWidth() const;
    // A scale of zero would map the whole box onto one point; it is refused and the scale kept.
    void ScaleWidth(double value);
    double ScaleHeight() const;
    void ScaleHeight(double value);

    int DrawMode() const { return m_drawMode; }
    void DrawMode(int mode) { m_drawMode = mode; }

    std::uint32_t ForeColor() const { return m_foreColor; }
    void ForeColor(std::uint32_t colour) { m_foreColor = colour; }

    double CurrentX() const { return m_currentX; }
    void CurrentX(double x) { m_currentX = x; }
    double CurrentY() const { return m_currentY; }
    void CurrentY(double y) { m_currentY = y; }

    // The size of a text in the box's font, in the box's scale.
    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;

    // Writes the text with its top left at the drawing position, glyphs only in ForeColor on a
    // transparent background; the draw mode does not apply. Afterwards the drawing position is at
    // the start of the next line, as after a printed line.
    void Print(const QString& text);

    // Fills the rectangle between the corners (x1, y1) and (x2, y2) with the colour under the
    // current draw mode. The far edges are not part of the fill, so a rectangle that collapses
    // to a point or a line paints nothing, and two fills that share an edge neither overlap nor
    // leave a gap.
    void Line(double x1, double y1, double x2, double y2, std::uint32_t colour);

    // Until ClipOff, drawing (Cls, Print, Line) changes only the pixels of the image inside
    // region; the rest keeps its picture. A drawer that knows which part of its picture an update
    // can change redraws just that part, and the result is the same as a redraw in full.
    void Clip(const QRegion& region);
    void ClipOff();

    // The pixels of the image that Line with these corners would fill, and those that Print would
    // touch with this text at the drawing position (its glyphs and a margin for their smoothing).
    QRect LineArea(double x1, double y1, double x2, double y2) const;
    QRect PrintArea(const QString& text) const;

    // Repaints on screen at once, without waiting for the event loop, the pixels drawn on since
    // the screen last showed them; nothing when nothing was drawn.
    void Refresh();
    // Refresh at the display's pace: at once when a frame's time has passed since the box last
    // reached the screen, otherwise the pixels wait for the next push: a later refresh, the end
    // of the frame once the event loop runs, or the box being hidden. A drawer that updates far
    // more often than the display shows frames pays for one repaint a frame, not one an update.
    void RefreshPaced();
    // Whether a paced refresh now would reach the screen at once. A drawer that updates far more
    // often than that may draw only then (and its last update always): the screen shows the same.
    bool frameDue() const;
    // Hiding first shows what a paced refresh held back: the last picture always reaches the screen.
    void setVisible(bool visible) override;

    // The persistent image, the size of the inner area.
    const QImage& image() const;

    // Counts every change that can alter the drawing (a drawing operation, a new scale, size, font
    // or colours): a drawer that finds the count where its own last drawing left it knows that the
    // box still shows that drawing.
    std::uint64_t changeCount() const { return m_changes; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The screen's frame time; 60 frames a second when the screen does not say.
    qint64 frameNs() const;
    // How long a paced refresh would wait now; 0 or less: not at all.
    qint64 frameWaitNs() const;
    QSize innerSize() const { return contentsRect().size(); }
    // Pixels to one unit of the scale; 0 while the box has no inner area.
    double pixelsPerUnitX() const;
    double pixelsPerUnitY() const;
    // A hidden widget learns of its new size only when shown, so every use of the image first
    // brings it to the current inner size instead of waiting for a resize event.
    void matchImageToInnerArea() const;
    // The box's font on its image, and the sizes of the texts measured in it, kept until the font
    // or the image changes.
    struct TextMeasure {
        double advance;
        QRectF ink;
    };
    const QFontMetricsF& metrics() const;
    const TextMeasure& measure(const QString& text) const;
    void forgetTextMeasures() const;
    // A drawing operation changed these pixels (before the clip).
    void drawn(const QRect& area);
    // The part of area that drawing may change: all of it, or what lies inside the clip.
    QRegion drawable(const QRect& area) const;

    mutable QImage m_image;
    mutable std::uint64_t m_changes = 0;
    // The pixels drawn on since the screen last showed them, in image coordinates: a refresh
    // repaints these alone. All of the image while the screen does not show the box.
    mutable QRegion m_unshown;
    mutable std::optional<QFontMetricsF> m_metrics;
    mutable QHash<QString, TextMeasure> m_measures;
    // When the box last reached the screen by a refresh (invalid while hidden), and the push due
    // at the end of that frame for pixels a paced refresh held back.
    QElapsedTimer m_lastPush;
    QTimer m_framePush;
    QRegion m_clip;
    bool m_clipped = false;
    bool m_autoRedraw = false;
    bool m_userScaleX = false;
    bool m_userScaleY = false;
    double m_scaleWidth = 0.0;
    double m_scaleHeight = 0.0;
    int m_drawMode = kCopyPen;
    std::uint32_t m_foreColor = 0x000000;
    double m_currentX = 0.0;
    double m_currentY = 0.0;
};
