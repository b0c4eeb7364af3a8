// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/picture_box.h"

#include "ui/layout.h"

#include <QColor>
#include <QFontMetricsF>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kMetresPerInch = 0.0254;

// A scale position in pixels, clamped to a range the image can hold so that far-off corners
// neither overflow nor wrap around.
int toPixel(double position, double pixelsPerUnit, int limit) {
    const double px = std::floor(position * pixelsPerUnit + 0.5);
    if (std::isnan(px)) return 0;
    return static_cast<int>(std::clamp(px, -1.0, static_cast<double>(limit) + 1.0));
}

} // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    // The classic sunken two-pixel border of a picture box.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // The frame and the image cover every pixel of the box, so whatever lies under it (the banner,
    // in the main window) need not be painted first each time the box repaints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The label of the progress bar is digits and a sign; a plain sans face renders them crisply.
    // Colour fringes from subpixel smoothing would come out as odd tints under the not-xor fill.
    // Nimbus Sans comes with the URW fonts the program already installs, should DejaVu be missing.
    QFont labelFont(QStringLiteral("DejaVu Sans"), 9);
    labelFont.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans")});
    labelFont.setStyleStrategy(QFont::NoSubpixelAntialias);
    setFont(labelFont);
    m_framePush.setSingleShot(true);
    m_framePush.setTimerType(Qt::PreciseTimer);
    connect(&m_framePush, &QTimer::timeout, this, &PictureBox::Refresh);
    matchImageToInnerArea();
}

void PictureBox::matchImageToInnerArea() const {
    const QSize size = innerSize().expandedTo(QSize(0, 0));
    if (m_image.size() == size && !m_image.isNull()) return;
    QImage fresh(size, QImage::Format_RGB32);
    // Text in points must come out the same size as the box measures it, whatever the screen.
    fresh.setDotsPerMeterX(static_cast<int>(std::lround(logicalDpiX() / kMetresPerInch)));
    fresh.setDotsPerMeterY(static_cast<int>(std::lround(logicalDpiY() / kMetresPerInch)));
    fresh.fill(palette().color(QPalette::Window));
    if (m_autoRedraw && !m_image.isNull()) {
        QPainter painter(&fresh);
        painter.drawImage(0, 0, m_image);
    }
    m_image = std::move(fresh);
    forgetTextMeasures(); // they depend on the image's resolution
    m_unshown = QRegion(m_image.rect());
    ++m_changes;
}

const QImage& PictureBox::image() const {
    matchImageToInnerArea();
    return m_image;
}

void PictureBox::Cls() {
    matchImageToInnerArea();
    const QColor background = palette().color(QPalette::Window);
    if (!m_clipped) {
        m_image.fill(background);
    } else if (!m_image.isNull()) {
        QPainter painter(&m_image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : drawable(m_image.rect())) {
            painter.fillRect(r, background);
        }
    }
    m_currentX = 0.0;
    m_currentY = 0.0;
    drawn(m_image.rect());
}

void PictureBox::Clip(const QRegion& region) {
    m_clip = region;
    m_clipped = true;
}

void PictureBox::ClipOff() {
    m_clip = QRegion();
    m_clipped = false;
}

QRegion PictureBox::drawable(const QRect& area) const {
    return m_clipped ? m_clip & area : QRegion(area);
}

void PictureBox::drawn(const QRect& area) {
    ++m_changes;
    m_unshown += drawable(area & m_image.rect());
}

double PictureBox::pixelsPerUnitX() const {
    if (!m_userScaleX) return logicalDpiX() / kTwipsPerInch;
    return innerSize().width() / m_scaleWidth;
}

double PictureBox::pixelsPerUnitY() const {
    if (!m_userScaleY) return logicalDpiY() / kTwipsPerInch;
    return innerSize().height() / m_scaleHeight;
}

double PictureBox::ScaleWidth() const {
    return m_userScaleX ? m_scaleWidth : innerSize().width() * kTwipsPerInch / logicalDpiX();
}

void PictureBox::ScaleWidth(double value) {
    if (value == 0.0 || !std::isfinite(value)) return;
    m_scaleWidth = value;
    m_userScaleX = true;
    ++m_changes;
}

double PictureBox::ScaleHeight() const {
    return m_userScaleY ? m_scaleHeight : innerSize().height() * kTwipsPerInch / logicalDpiY();
}

void PictureBox::ScaleHeight(double value) {
    if (value == 0.0 || !std::isfinite(value)) return;
    m_scaleHeight = value;
    m_userScaleY = true;
    ++m_changes;
}

const QFontMetricsF& PictureBox::metrics() const {
    if (!m_metrics) m_metrics.emplace(font(), &m_image);
    return *m_metrics;
}

const PictureBox::TextMeasure& PictureBox::measure(const QString& text) const {
    if (const auto known = m_measures.constFind(text); known != m_measures.cend()) return *known;
    // A box prints a few texts again and again (the bar's labels); any others are not kept long.
    constexpr qsizetype kKept = 256;
    if (m_measures.size() >= kKept) m_measures.clear();
    return *m_measures.insert(text, {metrics().horizontalAdvance(text), metrics().boundingRect(text)});
}

void PictureBox::forgetTextMeasures() const {
    m_metrics.reset();
    m_measures.clear();
}

double PictureBox::TextWidth(const QString& text) const {
    const double perUnit = pixelsPerUnitX();
    if (perUnit == 0.0 || image().isNull()) return 0.0;
    return measure(text).advance / perUnit;
}

double PictureBox::TextHeight(const QString&) const {
    const double perUnit = pixelsPerUnitY();
    if (perUnit == 0.0 || image().isNull()) return 0.0;
    return metrics().height() / perUnit;
}

QRect PictureBox::PrintArea(const QString& text) const {
    if (image().isNull()) return {};
    const TextMeasure& size = measure(text);
    const QPointF topLeft(m_currentX * pixelsPerUnitX(), m_currentY * pixelsPerUnitY());
    QRectF area = size.ink.translated(topLeft + QPointF(0.0, metrics().ascent()));
    area |= QRectF(topLeft, QSizeF(size.advance, metrics().height()));
    // Smoothing may shade the pixels next to a glyph's box.
    constexpr int kMargin = 2;
    return area.toAlignedRect().adjusted(-kMargin, -kMargin, kMargin, kMargin) & m_image.rect();
}

void PictureBox::Print(const QString& text) {
    matchImageToInnerArea();
    if (!m_image.isNull()) {
        const QRect area = PrintArea(text);
        QPainter painter(&m_image);
        // A clip that holds all the text can change nothing, and clipped text draws slowly.
        if (m_clipped && m_clip.intersected(area) != QRegion(area)) painter.setClipRegion(m_clip);
        painter.setFont(font());
        painter.setPen(ui::bgrColor(m_foreColor));
        const QPointF topLeft(m_currentX * pixelsPerUnitX(), m_currentY * pixelsPerUnitY());
        painter.drawText(topLeft + QPointF(0.0, metrics().ascent()), text);
        drawn(area);
    }
    m_currentX = 0.0;
    m_currentY += TextHeight(text);
}

QRect PictureBox::LineArea(double x1, double y1, double x2, double y2) const {
    if (image().isNull()) return {};
    const int w = m_image.width();
    const int h = m_image.height();
    // A negative scale runs an axis the other way, so the corners are ordered only in pixels.
    const auto [left, right] = std::minmax({toPixel(x1, pixelsPerUnitX(), w), toPixel(x2, pixelsPerUnitX(), w)});
    const auto [top, bottom] = std::minmax({toPixel(y1, pixelsPerUnitY(), h), toPixel(y2, pixelsPerUnitY(), h)});
    if (right <= left || bottom <= top) return {};
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void PictureBox::Line(double x1, double y1, double x2, double y2, std::uint32_t colour) {
    const QRect area = LineArea(x1, y1, x2, y2);
    if (area.isEmpty()) return;
    const QRegion fill = drawable(area);
    if (fill.isEmpty()) return;
    QPainter painter(&m_image);
    if (m_drawMode == kNotXorPen) painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    for (const QRect& r : fill) {
        painter.fillRect(r, ui::bgrColor(colour));
    }
    drawn(area);
}

qint64 PictureBox::frameNs() const {
    constexpr double kFallbackHz = 60.0;
    const QScreen* shownOn = screen();
    const double hz = shownOn && shownOn->refreshRate() > 1.0 ? shownOn->refreshRate() : kFallbackHz;
    return static_cast<qint64>(1e9 / hz);
}

qint64 PictureBox::frameWaitNs() const {
    return m_lastPush.isValid() ? frameNs() - m_lastPush.nsecsElapsed() : 0;
}

bool PictureBox::frameDue() const {
    return isVisible() && frameWaitNs() <= 0;
}

void PictureBox::RefreshPaced() {
    if (!isVisible() || m_unshown.isEmpty()) return;
    const qint64 wait = frameWaitNs();
    if (wait <= 0) {
        Refresh();
    } else if (!m_framePush.isActive()) {
        m_framePush.start(static_cast<int>((wait + 999999) / 1000000));
    }
}

void PictureBox::Refresh() {
    m_framePush.stop();
    if (!isVisible() || image().isNull() || m_unshown.isEmpty()) return;
    repaint(m_unshown.translated(contentsRect().topLeft()));
    m_lastPush.start();
}

void PictureBox::setVisible(bool visible) {
    if (!visible) Refresh();
    QFrame::setVisible(visible);
}

void PictureBox::paintEvent(QPaintEvent* event) {
    const QRect inner = contentsRect();
    // The frame only when the paint reaches it: a refresh repaints inside it alone.
    if (!inner.contains(event->rect())) QFrame::paintEvent(event);
    const QImage& picture = image();
    const QRegion painted = event->region() & inner;
    QPainter painter(this);
    for (const QRect& r : painted) {
        painter.drawImage(r.topLeft(), picture, r.translated(-inner.topLeft()));
    }
    m_unshown -= painted.translated(-inner.topLeft());
}

void PictureBox::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Shown again, the box has to reach the screen anew, even with the same drawing, and its first
    // picture at once.
    m_unshown = QRegion(m_image.rect());
    m_lastPush.invalidate();
    m_framePush.stop();
}

void PictureBox::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        ++m_changes;
    }
    if (event->type() == QEvent::FontChange) forgetTextMeasures();
}
