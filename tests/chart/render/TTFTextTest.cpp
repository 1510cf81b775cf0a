#include "chart/render/TTFText.h"

#include "chart/render/ChartFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
QImage blank() {
    QImage image = ChartFont::blankImage(160, 40);
    image.fill(Qt::white);
    return image;
}
} // namespace

// A label is drawn from glyphs shaped once and kept: the pixels must be those of the painter's own
// drawText() at the same baseline, for every kind of text a label holds, in the chart's fonts, at
// whole and fractional baselines: drawn the first time by drawText() itself, then from what was
// kept.
TEST(TTFTextTest, DrawsThePixelsOfThePaintersOwnDrawText) {
    const QString texts[] = {
        QStringLiteral("00:20"),       QStringLiteral("1:02:03"),      QStringLiteral("95"),
        QStringLiteral("12.5 ms"),     QStringLiteral("Ünïcødé ẞ"),    QStringLiteral(""),
        QStringLiteral("abc אבג def"), QStringLiteral("漢字 and ∑ →"),
    };
    for (const auto& [file, points] :
         {std::pair{QStringLiteral("arialbd.ttf"), 10.0}, std::pair{QStringLiteral("arial.ttf"), 8.0},
          std::pair{QStringLiteral("arial.ttf"), 9.5}}) {
        const QFont font = ChartFont::fromFile(file, points);
        for (const QString& text : texts) {
            SCOPED_TRACE(file.toStdString() + " " + text.toStdString());
            const TTFText label(text, font);
            for (int drawing = 0; drawing < 2; ++drawing) {
                QImage actual = blank();
                QPainter painter(&actual);
                label.draw(painter, 3, 5, 0x000080, TTFText::TopLeft);
                painter.end();

                QImage expected = blank();
                QPainter reference(&expected);
                reference.setFont(font);
                reference.setRenderHint(QPainter::TextAntialiasing);
                reference.setPen(QColor(0, 0, 0x80));
                reference.drawText(QPointF(3, 5 + QFontMetricsF(font, &expected).ascent()), text);
                reference.end();

                EXPECT_EQ(actual, expected) << "drawing " << drawing;
                if (!text.isEmpty()) {
                    EXPECT_NE(actual, blank());
                }
            }
        }
    }
}
