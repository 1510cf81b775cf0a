#include "chart/viewer/LazyRepaintScrollBar.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct PaintCounter : QObject {
    int paints = 0;
    QRect painted;
    void reset() {
        paints = 0;
        painted = QRect();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted |= static_cast<QPaintEvent*>(event)->rect();
        }
        return false;
    }
};

// The values a chart's scroll bar takes while a run goes on: a range that grows, the view's page
// and its position.
struct Values {
    int maximum = 0;
    int page = 0;
    int value = 0;
};

void set(QScrollBar& bar, const Values& values) {
    bar.setRange(0, values.maximum);
    bar.setPageStep(values.page);
    bar.setValue(values.value);
}

} // namespace

// Given the same values as a plain scroll bar, which paints all of itself for every one of them,
// the lazy one paints only when its thumb moves, only where the thumb was and is (about its ends
// that moved, with Fusion) unless the thumb reaches or leaves an end, and what the window shows of
// it is always what a fresh paint of it shows.
TEST(LazyRepaintScrollBar, PaintsOnlyWhenItsThumbMovesAndShowsItsValuesAlways) {
    QWidget window;
    window.resize(400, 40);
    LazyRepaintScrollBar lazy(Qt::Horizontal, &window);
    QScrollBar plain(Qt::Horizontal, &window);
    lazy.setGeometry(0, 0, 400, 16);
    plain.setGeometry(0, 20, 400, 16);
    set(lazy, {1000, 9000, 1000});
    set(plain, {1000, 9000, 1000});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    PaintCounter lazyPaints;
    PaintCounter plainPaints;
    lazy.installEventFilter(&lazyPaints);
    plain.installEventFilter(&plainPaints);

    enum class Paint { Nothing, AboutTheThumbsEnds, TheThumb, TheWholeBar };
    struct Step {
        const char* what;
        Values values;
        Paint paint;
    };
    const Step steps[] = {
        {"the range grows by a hair, the view follows", {1001, 9000, 1001}, Paint::Nothing},
        {"and again", {1003, 9000, 1003}, Paint::Nothing},
        {"the range grows by a tenth", {2000, 9000, 2000}, Paint::TheThumb},
        // The thumb keeps its newer end and gives up some 25 pixels at its older one.
        {"the run grows while followed", {3000, 9000, 3000}, Paint::AboutTheThumbsEnds},
        {"the view goes back to the start", {2000, 9000, 0}, Paint::TheWholeBar},
        {"a step too small to show", {2000, 9000, 1}, Paint::Nothing},
        {"a narrower page, a shorter thumb", {5000, 6000, 1}, Paint::TheThumb},
        {"a long run: the shortest thumb, at the newest", {100000, 1000, 100000}, Paint::TheWholeBar},
        // The range is set before the value: in between, the thumb stands 1 % further back.
        {"the range grows and the view follows", {101000, 1000, 101000}, Paint::Nothing},
        {"the view steps back from the newest", {101000, 1000, 90000}, Paint::TheWholeBar},
        {"and further back", {101000, 1000, 60000}, Paint::TheThumb},
        {"the whole run in view: nothing to scroll", {0, 1000, 0}, Paint::TheWholeBar},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        lazyPaints.reset();
        plainPaints.reset();
        set(lazy, step.values);
        set(plain, step.values);
        QApplication::processEvents();
        ASSERT_GT(plainPaints.paints, 0);
        EXPECT_EQ(lazyPaints.paints > 0, step.paint != Paint::Nothing);
        if (step.paint == Paint::TheWholeBar) {
            EXPECT_EQ(lazyPaints.painted, lazy.rect());
        } else if (step.paint == Paint::AboutTheThumbsEnds) {
            EXPECT_LT(lazyPaints.painted.width(), 40);
        } else if (step.paint == Paint::TheThumb) {
            EXPECT_LT(lazyPaints.painted.width(), lazy.width());
        }
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage().copy(lazy.geometry());
        EXPECT_EQ(shown, lazy.grab().toImage().convertToFormat(shown.format())) << "what a fresh paint shows";
    }
}
