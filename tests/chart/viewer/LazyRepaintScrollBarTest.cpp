#include "chart/viewer/LazyRepaintScrollBar.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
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

// Given the same values as a plain scroll bar, which paints for every one of them, the lazy one
// paints only when its thumb moves, and what the window shows of it is always what a fresh paint
// of it shows.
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

    struct Step {
        const char* what;
        Values values;
        bool thumbMoves;
    };
    const Step steps[] = {
        {"the range grows by a hair, the view follows", {1001, 9000, 1001}, false},
        {"and again", {1003, 9000, 1003}, false},
        {"the range grows by a tenth", {2000, 9000, 2000}, true},
        {"the view goes back to the start", {2000, 9000, 0}, true},
        {"a step too small to show", {2000, 9000, 1}, false},
        {"a narrower page, a shorter thumb", {5000, 6000, 1}, true},
        {"a long run: the shortest thumb, at the newest", {100000, 1000, 100000}, true},
        // The range is set before the value: in between, the thumb stands 1 % further back.
        {"the range grows and the view follows", {101000, 1000, 101000}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        lazyPaints.paints = 0;
        plainPaints.paints = 0;
        set(lazy, step.values);
        set(plain, step.values);
        QApplication::processEvents();
        ASSERT_GT(plainPaints.paints, 0);
        EXPECT_EQ(lazyPaints.paints > 0, step.thumbMoves);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage().copy(lazy.geometry());
        EXPECT_EQ(shown, lazy.grab().toImage().convertToFormat(shown.format())) << "what a fresh paint shows";
    }
}
