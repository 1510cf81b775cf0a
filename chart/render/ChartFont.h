#pragma once

#include <QFont>
#include <QImage>
#include <QString>

// Chart images are made at 96 dpi, so that a size in points gives the same pixels on every screen
// (10 points = 13.33 pixels).
namespace ChartFont {
inline constexpr int DotsPerMeter = 3780;

// A transparent image of the given size at the chart's resolution.
QImage blankImage(int width, int height, Qt::GlobalColor fill = Qt::transparent);

// The font for a font file name as charts name them: "arial.ttf" is Arial, "arialbd.ttf" Arial
// Bold, "arialbi.ttf" Arial Bold Italic, "ariali.ttf" Arial Italic; any other name is taken as a
// family. Fontconfig stands in a metric-compatible face where Arial itself is missing.
QFont fromFile(const QString& fontFile, double pointSize);
} // namespace ChartFont
