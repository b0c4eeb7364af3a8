// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/cls_progress_bar.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QPaintEvent>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const QRgb kBlue = qRgb(0, 0, 128);
const QRgb kWhite = qRgb(255, 255, 255);

// The picture box at the main window's size (5655 x 375 twips at 96 dpi), attached to a bar.
struct Rig {
    PictureBox box;
    clsProgressBar bar;
    Rig() {
        box.resize(377, 25);
        bar.Target(&box);
    }
};

enum class Fill { None, Horizontal, Vertical };

// What the image shows against the expected background: the bar (dark blue) over `share` of the
// box in the direction of the fill, white elsewhere. Pixels that differ are the label's ink.
struct Look {
    QRect ink;
    int darkInkOnWhite = 0; // strong label pixels beside the bar
    int lightInkOnBar = 0;  // strong label pixels under the bar
    int offBlueWhite = 0;   // pixels that are no mix of the bar colour and white
};

Look inspect(const QImage& image, Fill fill, double share) {
    Look look;
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool onBar = false;
            double distanceToEdge = 1e9;
            if (fill == Fill::Horizontal) {
                const double edge = share * w;
                onBar = x + 0.5 < edge;
                distanceToEdge = std::abs(x + 0.5 - edge);
            } else if (fill == Fill::Vertical) {
                const double edge = h - share * h;
                onBar = y + 0.5 > edge;
                distanceToEdge = std::abs(y + 0.5 - edge);
            }
            // Where the bar ends is a matter of rounding to the pixel; the test does not decide it.
            if (distanceToEdge < 1.5) continue;
            const QRgb px = image.pixel(x, y);
            if (px == (onBar ? kBlue : kWhite)) continue;
            look.ink |= QRect(x, y, 1, 1);
            const int r = qRed(px);
            // A mix of white and dark blue keeps red equal to green and blue at 128 + half of red.
            if (r != qGreen(px) || std::abs(qBlue(px) - (128 + r * 127 / 255)) > 2) ++look.offBlueWhite;
            if (!onBar && r < 64) ++look.darkInkOnWhite;
            if (onBar && r > 192) ++look.lightInkOnBar;
        }
    }
    return look;
}

void expectCentred(const QRect& ink, const QSize& box) {
    ASSERT_FALSE(ink.isEmpty()) << "no label drawn";
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, box.width() / 2.0, 2.0);
    EXPECT_NEAR((ink.top() + ink.bottom() + 1) / 2.0, box.height() / 2.0, 2.0);
}

struct DrawCase {
    const char* name;
    std::int32_t style;
    std::int32_t value;
    Fill fill;
    double share;
    bool darkLabel;  // some of the label stands dark blue on white
    bool lightLabel; // some of the label stands white on the bar
};

void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressBarDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(ProgressBarDrawing, BarAndReversedLabel) {
    const DrawCase& c = GetParam();
    Rig rig;
    rig.bar.Style(c.style);
    rig.bar.Value(c.value);
    const QImage& image = rig.box.image();
    ASSERT_EQ(image.size(), rig.box.contentsRect().size());

    const Look look = inspect(image, c.fill, c.share);
    expectCentred(look.ink, image.size());
    EXPECT_LT(look.ink.width(), image.width() / 4) << "something besides the label differs";
    EXPECT_EQ(look.offBlueWhite, 0);
    EXPECT_EQ(look.darkInkOnWhite > 0, c.darkLabel);
    EXPECT_EQ(look.lightInkOnBar > 0, c.lightLabel);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarDrawing,
                         ::testing::Values(DrawCase{"Empty", 0, 0, Fill::Horizontal, 0.0, true, false},
                                           DrawCase{"Part", 0, 57, Fill::Horizontal, 0.57, false, true},
                                           DrawCase{"HalfSplitsLabel", 0, 50, Fill::Horizontal, 0.5, true, true},
                                           DrawCase{"Full", 0, 100, Fill::Horizontal, 1.0, false, true},
                                           DrawCase{"Upright", 1, 57, Fill::Vertical, 0.57, true, true},
                                           DrawCase{"UprightEmpty", 1, 0, Fill::Vertical, 0.0, true, false},
                                           DrawCase{"StyleTwoNoBar", 2, 57, Fill::None, 0.0, true, false},
                                           DrawCase{"NegativeStyleNoBar", -1, 100, Fill::None, 0.0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClampCase {
    std::int32_t assigned;
    std::int32_t stored;
};

void PrintTo(const ClampCase& c, std::ostream* os) {
    *os << c.assigned;
}

// "101", "Minus1": the assigned value as a test's name can hold it.
std::string clampName(const ::testing::TestParamInfo<ClampCase>& info) {
    std::string value = std::to_string(info.param.assigned);
    if (value.front() == '-') {
        value.replace(0, 1, "Minus");
    }
    return value;
}

class ProgressBarClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ProgressBarClamp, StoresAndDrawsTheClampedValue) {
    Rig assigned;
    assigned.bar.Value(GetParam().assigned);
    EXPECT_EQ(assigned.bar.Value(), GetParam().stored);

    Rig reference;
    reference.bar.Value(GetParam().stored);
    EXPECT_EQ(assigned.box.image(), reference.box.image());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarClamp,
                         ::testing::Values(ClampCase{-1, 0}, ClampCase{INT32_MIN, 0}, ClampCase{101, 100},
                                           ClampCase{INT32_MAX, 100}),
                         clampName);

TEST(ProgressBar, LoweringMaxBelowValueClampsAndFillsTheBox) {
    Rig rig;
    rig.bar.Value(80);
    rig.bar.Max(50);
    EXPECT_EQ(rig.bar.Value(), 50);
    const Look look = inspect(rig.box.image(), Fill::Horizontal, 1.0);
    expectCentred(look.ink, rig.box.image().size());
    EXPECT_EQ(look.offBlueWhite, 0);

    rig.bar.Max(100);
    EXPECT_EQ(rig.bar.Value(), 50) << "a raised Max does not bring the old value back";
}

TEST(ProgressBar, ValueShowFalseLeavesTheUnitAloneCentred) {
    Rig rig;
    const QFontMetricsF metrics(rig.box.font(), &rig.box.image());
    rig.bar.Value(57);
    const int withNumber = inspect(rig.box.image(), Fill::Horizontal, 0.57).ink.width();

    rig.bar.ValueShow(0);
    EXPECT_EQ(rig.bar.ValueShow(), 0);
    EXPECT_EQ(rig.bar.Value(), 57);
    const Look look = inspect(rig.box.image(), Fill::Horizontal, 0.57);
    expectCentred(look.ink, rig.box.image().size());
    EXPECT_LE(look.ink.width(), metrics.horizontalAdvance(QStringLiteral("%")) + 2);
    EXPECT_GT(withNumber, look.ink.width() + metrics.horizontalAdvance(QStringLiteral("5")));

    rig.bar.ValueShow(2); // any non-zero value shows the number, and reads back as stored
    EXPECT_EQ(rig.bar.ValueShow(), 2);
    EXPECT_EQ(inspect(rig.box.image(), Fill::Horizontal, 0.57).ink.width(), withNumber);
}

// The defaults are what the main window draws with: a dark blue bar on white, the number before
// "%", from the left, full at 100.
TEST(ProgressBar, DefaultsAndAttachingDrawsZero) {
    clsProgressBar bar;
    EXPECT_EQ(bar.Value(), 0);

    // Values assigned before a box is attached are kept; attaching starts again from 0.
    bar.Value(40);
    EXPECT_EQ(bar.Value(), 40);
    PictureBox box;
    box.resize(377, 25);
    box.Cls();
    bar.Target(&box);
    EXPECT_EQ(bar.Value(), 0);
    EXPECT_DOUBLE_EQ(box.ScaleWidth(), 100.0);
    // The height stays in twips, the box's own measure.
    EXPECT_DOUBLE_EQ(box.ScaleHeight(), box.contentsRect().height() * 1440.0 / box.logicalDpiY());
    EXPECT_EQ(box.image().pixel(0, 0), kWhite);
}

TEST(ProgressBar, OutlivesItsBoxAndMovesToTheNext) {
    clsProgressBar bar;
    {
        PictureBox first;
        first.resize(377, 25);
        bar.Target(&first);
        bar.Value(30);
    }
    bar.Value(60); // the window that held the box is gone: nothing to draw on
    EXPECT_EQ(bar.Value(), 60);

    Rig reference;
    PictureBox second;
    second.resize(377, 25);
    bar.Target(&second);
    EXPECT_EQ(second.image(), reference.box.image());
}

TEST(ProgressBar, ShowsOnScreenWithoutTheEventLoop) {
    // The box inside a window, as in the main window; no events are processed between an
    // assignment and the look at the screen.
    QWidget window;
    window.resize(420, 60);
    auto* box = new PictureBox(&window);
    box->setGeometry(10, 10, 377, 25);
    clsProgressBar bar;
    bar.Target(box);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto onScreen = [&] {
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shot.copy(box->contentsRect().translated(box->pos()));
    };

    bar.Value(100);
    EXPECT_EQ(onScreen(), box->image());

    // The next run shows the hidden box again and draws the same picture: it must reach the screen.
    box->hide();
    QCoreApplication::processEvents();
    ASSERT_NE(onScreen(), box->image()) << "the window should have painted over the hidden box";
    box->show();
    bar.Value(100);
    EXPECT_EQ(onScreen(), box->image());
}

// The drawing as the bar has always made it, step for step, kept here as the measure of every
// later way of drawing it: each update must leave exactly this picture.
class ReferenceBar {
public:
    explicit ReferenceBar(PictureBox* box) : m_box(box) {
        m_box->Cls();
        m_box->AutoRedraw(true);
        m_box->ScaleWidth(m_max);
        Value(0);
    }
    void Value(std::int32_t v) {
        m_value = v < 0 ? 0 : (v > m_max ? m_max : v);
        draw();
    }
    void BarColor(std::uint32_t c) { m_barColor = c, draw(); }
    void BackColor(std::uint32_t c) { m_backColor = c, draw(); }
    void Unit(const QString& u) { m_unit = u, draw(); }
    void ValueShow(std::int16_t v) { m_valueShow = v, draw(); }
    void Max(std::int32_t m) {
        m_max = m;
        m_box->ScaleWidth(m);
        m_box->ScaleHeight(m);
        Value(m_value);
    }
    void Style(std::int32_t s) {
        m_style = s;
        Max(m_max);
        Value(m_value);
    }

private:
    void draw() {
        PictureBox& box = *m_box;
        const double w = std::nearbyint(box.ScaleWidth());
        double h = std::nearbyint(box.ScaleHeight());
        box.Cls();
        box.DrawMode(PictureBox::kCopyPen);
        box.Line(0, 0, w, h, 0xFFFFFF);
        box.DrawMode(PictureBox::kNotXorPen);
        box.ForeColor(m_barColor);
        const QString label = m_valueShow != 0 ? QString::number(m_value) + m_unit : m_unit;
        box.CurrentX(m_max / 2.0 - box.TextWidth(label) / 2.0);
        box.CurrentY((h - box.TextHeight(label)) / 2.0);
        box.Print(label);
        if (m_value == 0) h = 0;
        if (m_style == 0) {
            box.Line(0, 0, m_value, h, m_barColor);
            box.Line(m_value, 0, w, box.ScaleHeight(), m_backColor);
        } else if (m_style == 1) {
            box.Line(0, h, w, h - m_value, m_barColor);
            box.Line(0, 0, w, h - m_value, m_backColor);
        }
        box.Refresh();
    }

    PictureBox* m_box;
    std::int32_t m_value = 0;
    std::uint32_t m_barColor = 0x800000;
    std::uint32_t m_backColor = 0xFFFFFF;
    std::int32_t m_max = 100;
    QString m_unit = QStringLiteral("%");
    std::int16_t m_valueShow = -1;
    std::int32_t m_style = 0;
};

// Counts the paints of a widget and where they fell.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    std::vector<int> areas; // pixels each paint covered

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            int area = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) {
                area += r.width() * r.height();
            }
            areas.push_back(area);
        }
        return false;
    }
};

// The main window's setting: the box over the banner, in a shown window, the bar attached.
struct BannerRig {
    QWidget window;
    QLabel* banner = new QLabel(QStringLiteral("banner under the bar"), &window);
    PictureBox* box = new PictureBox(&window);
    clsProgressBar bar;
    BannerRig() {
        window.resize(420, 80);
        banner->setGeometry(10, 10, 377, 25);
        banner->setAutoFillBackground(true);
        box->setGeometry(10, 10, 377, 25);
        bar.Target(box);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

QImage boxOnScreen(QWidget& window, const PictureBox* box) {
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return shot.copy(box->contentsRect().translated(box->pos()));
}

// The same updates on the bar and on the reference, in the main window's setting (the box over the
// banner, shown): after each one the image shows the reference's picture, and the screen one of the
// pictures drawn so far, never an older one than before; a run's full bar is on screen at once.
TEST(ProgressBar, EveryUpdateShowsThePictureTheBarHasAlwaysDrawn) {
    BannerRig rig;
    QWidget& window = rig.window;
    PictureBox* box = rig.box;
    clsProgressBar& bar = rig.bar;
    PictureBox referenceBox;
    referenceBox.resize(377, 25);
    ReferenceBar reference(&referenceBox);
    std::vector<QImage> drawn;
    std::size_t onScreenSince = 0; // the oldest picture the screen may still show
    const auto expectSame = [&](const char* what) {
        drawn.push_back(referenceBox.image());
        ASSERT_EQ(box->image(), drawn.back()) << what << ", update " << drawn.size();
        const QImage shown = boxOnScreen(window, box);
        std::size_t i = onScreenSince;
        while (i < drawn.size() && drawn[i] != shown)
            ++i;
        ASSERT_LT(i, drawn.size()) << what << ": the screen shows no picture drawn since, update " << drawn.size();
        onScreenSince = i;
    };
    const auto both = [&](const char* what, auto&& change) {
        change(bar, reference);
        expectSame(what);
    };
    both("attached", [](auto&, auto&) {});

    // A run of 2000 records after one of 8, as pbar_ctl moves the bar, and one that starts again.
    for (const std::int32_t count : {8, 2000, 3}) {
        for (std::int32_t record = 1; record <= count; ++record) {
            const std::int32_t p = progressPercent(static_cast<std::int16_t>(record), count);
            both("run", [p](auto& b, auto& r) {
                b.Value(p);
                r.Value(p);
            });
        }
        ASSERT_EQ(boxOnScreen(window, box), box->image()) << "the end of a run of " << count;
    }
    both("below 0", [](auto& b, auto& r) { b.Value(-5), r.Value(-5); });
    both("above Max", [](auto& b, auto& r) { b.Value(250), r.Value(250); });
    both("bar colour", [](auto& b, auto& r) { b.BarColor(0x0000FF), r.BarColor(0x0000FF); });
    both("value", [](auto& b, auto& r) { b.Value(37), r.Value(37); });
    both("back colour", [](auto& b, auto& r) { b.BackColor(0x00FFFF), r.BackColor(0x00FFFF); });
    both("unit", [](auto& b, auto& r) { b.Unit(QStringLiteral(" pct")), r.Unit(QStringLiteral(" pct")); });
    both("no number", [](auto& b, auto& r) { b.ValueShow(0), r.ValueShow(0); });
    both("number again", [](auto& b, auto& r) { b.ValueShow(1), r.ValueShow(1); });
    both("upright", [](auto& b, auto& r) { b.Style(1), r.Style(1); });
    both("upright value", [](auto& b, auto& r) { b.Value(80), r.Value(80); });
    both("lower Max", [](auto& b, auto& r) { b.Max(50), r.Max(50); });
    both("no bar", [](auto& b, auto& r) { b.Style(7), r.Style(7); });
    both("level again", [](auto& b, auto& r) { b.Style(0), r.Style(0); });
    for (std::int32_t v = 50; v >= 0; v -= 5) {
        both("going down", [v](auto& b, auto& r) { b.Value(v), r.Value(v); });
    }
    // A picture held back for the frame reaches the screen once the event loop runs.
    QTest::qWait(100);
    EXPECT_EQ(boxOnScreen(window, box), box->image());
}

// A run of 2000 records, as fast as it goes: the box reaches the screen at most once a display
// frame and with the full bar at the end; the banner under it never repaints.
TEST(ProgressBar, ARunRepaintsOncePerFrameAndNothingUnderTheBox) {
    BannerRig rig;
    PictureBox* box = rig.box;
    QCoreApplication::processEvents();

    PaintCounter boxPaints(box);
    PaintCounter bannerPaints(rig.banner);
    QElapsedTimer run;
    run.start();
    for (std::int32_t record = 1; record <= 2000; ++record) {
        rig.bar.Value(progressPercent(static_cast<std::int16_t>(record), 2000));
    }
    const double frames = static_cast<double>(run.nsecsElapsed()) * box->screen()->refreshRate() / 1e9;
    EXPECT_EQ(bannerPaints.count, 0);
    EXPECT_GE(boxPaints.count, 1);
    // The first picture, one a frame after it, and the full bar.
    EXPECT_LE(boxPaints.count, static_cast<int>(frames) + 2) << "in " << frames << " frames";
    EXPECT_EQ(boxOnScreen(rig.window, box), box->image());
}

// A run cut short leaves a picture held back for the frame; hiding the box, as the main window
// does at the end of every run, first puts it on screen.
TEST(ProgressBar, TheLastPictureOfARunCutShortShowsBeforeTheBoxHides) {
    BannerRig rig;
    PictureBox* box = rig.box;
    QCoreApplication::processEvents();
    rig.bar.Value(1);
    rig.bar.Value(2); // within the frame of the first
    const QImage last = box->image();
    ASSERT_NE(boxOnScreen(rig.window, box), last) << "the second picture should wait for its frame";
    box->hide();
    EXPECT_EQ(boxOnScreen(rig.window, box), last);
}

// A clip keeps every drawing step to its pixels: inside, the picture is the one drawn without it;
// outside, the one from before.
TEST(PictureBox, DrawingUnderAClipChangesOnlyThePixelsInside) {
    Rig before;
    before.bar.Value(20);
    Rig after;
    after.bar.Value(70);
    Rig clipped;
    clipped.bar.Value(20);
    const QRegion clip = QRegion(40, 0, 150, 25) + QRect(300, 5, 30, 10); // through the label
    PictureBox& box = clipped.box;
    box.Clip(clip);
    // The bar's own steps for 70, made directly on the box.
    box.Cls();
    box.DrawMode(PictureBox::kCopyPen);
    box.Line(0, 0, 100, box.ScaleHeight(), 0xFFFFFF);
    box.DrawMode(PictureBox::kNotXorPen);
    box.ForeColor(0x800000);
    box.CurrentX(50.0 - box.TextWidth(QStringLiteral("70%")) / 2.0);
    box.CurrentY((std::nearbyint(box.ScaleHeight()) - box.TextHeight(QStringLiteral("70%"))) / 2.0);
    box.Print(QStringLiteral("70%"));
    box.Line(0, 0, 70, std::nearbyint(box.ScaleHeight()), 0x800000);
    box.Line(70, 0, 100, box.ScaleHeight(), 0xFFFFFF);
    box.ClipOff();

    const QImage& image = box.image();
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool in = clip.contains(QPoint(x, y));
            inside += in ? 1 : 0;
            ASSERT_EQ(image.pixel(x, y), (in ? after : before).box.image().pixel(x, y)) << x << ", " << y;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_NE(before.box.image(), after.box.image());
}

struct PercentCase {
    std::int32_t count;
    std::vector<std::int16_t> records;
    std::vector<std::int32_t> percents;
};

TEST(ProgressPercent, RoundsHalvesToEvenAndCapsAt100) {
    const PercentCase cases[] = {
        {8, {1, 2, 3, 4, 5, 6, 7, 8}, {12, 25, 38, 50, 62, 75, 88, 100}},
        {200, {1, 3, 101, 199, 200}, {0, 2, 50, 100, 100}},
        {3, {1, 2, 4}, {33, 67, 100}},
        {2000, {1, 10, 1999}, {0, 0, 100}},
        {0, {0, 1}, {0, 0}},
    };
    for (const PercentCase& c : cases) {
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(progressPercent(c.records[i], c.count), c.percents[i])
                << "record " << c.records[i] << " of " << c.count;
        }
    }
}

} // namespace
