/*
 * Supplies the blank images and fonts for drawing charts.
 */
#include "chart/render/ChartFont.h"

#include "chart/render/ImageMemory.h"

#include <QFileInfo>

namespace ChartFont {

QImage blankImage(int width, int height, Qt::GlobalColor fill) {
    QImage image = ImageMemory::image(width, height);
    image.fill(fill);
    return image;
}

QFont fromFile(const QString& fontFile, double pointSize) {
    const QString base = QFileInfo(fontFile).completeBaseName().toLower();
    QFont font;
    if (base.startsWith(QLatin1String("arial"))) {
        // What follows "arial" gives the style: "bi" is bold by the exact match and italic by its
        // last letter.
        const QString style = base.mid(5);
        font.setFamily(QStringLiteral("Arial"));
        font.setBold(style.contains(QLatin1String("bd")) || style == QLatin1String("bi"));
        font.setItalic(style.endsWith(QLatin1Char('i')));
    } else {
        // Takes the name from the file again, because base has lost its capitals.
        font.setFamily(base.isEmpty() ? QStringLiteral("Arial") : QFileInfo(fontFile).completeBaseName());
    }
    // Qt requires a point size above zero.
    font.setPointSizeF(pointSize > 0 ? pointSize : 8.0);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace ChartFont
