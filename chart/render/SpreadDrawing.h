#pragma once

class DrawingSurface;
class SpreadLayer;
class XYChart;

// Draws a spread layer's columns as rectangles of whole pixels: each column from the pixel of its
// start to that of its end, at least one pixel wide.
void drawSpreadLayer(DrawingSurface& surface, const XYChart& chart, const SpreadLayer& layer);
