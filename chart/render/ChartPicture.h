#pragma once

#include "chart/render/DrawArea.h"
#include "chart/render/ImageRecycler.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <memory>

// What drawing a chart over the picture of another changed in that picture: first the plot area's
// pixels moved left by `moved` columns (those that the move uncovers held the old ones), then the
// parts in `drawn` were drawn anew.
struct PictureUpdate {
    QRegion drawn;
    int moved = 0;
    QRect movedArea;
};

// The pixels of one chart: the picture the renderer draws into, the transparent overlay above it
// for what changes without a rebuild (the track cursor), and the scratch images a part is drawn on
// before it is copied into the picture. All of them come from a recycler when one is given, and
// go back to it.
//
// A picture handed on from chart to chart can move: a chart that follows a run moves its picture
// left by whole pixels on every redraw. The picture is then a window onto a buffer wider than the
// chart, and moving it moves the window, with the pixels moved only when the window reaches the
// buffer's end.
class ChartPicture {
public:
    ChartPicture(int width, int height, std::shared_ptr<ImageRecycler> recycler = nullptr);
    ~ChartPicture();
    ChartPicture(const ChartPicture&) = delete;
    ChartPicture& operator=(const ChartPicture&) = delete;

    // The picture to draw into, made on first use.
    QImage& canvas();
    // The picture (a null image before drawing).
    const QImage& image() const { return image_; }
    // Takes over the picture of other, of the same size, to draw over it; other is left without one.
    void takeOver(ChartPicture& other);
    // Moves the picture left by pixels columns (0 < pixels < width); the columns it uncovers on
    // the right are left undefined.
    void moveLeft(int pixels);
    // An image of the picture's size and format for drawing on the side, its pixels undefined;
    // give it back when done.
    QImage takeScratchImage();
    void giveBackScratchImage(QImage&& image);

    const QImage& overlay() const { return overlay_; }
    // Clears the overlay and gives its drawing surface.
    DrawArea& clearOverlay();
    // The overlay's drawing surface as it stands, to draw over what is on it.
    DrawArea& overlayArea() { return overlayArea_; }
    // The part of the overlay that may hold a drawing; transparent everywhere else.
    const QRegion& overlayDrawn() const { return overlayArea_.drawn(); }

private:
    QImage blank() const;
    // Whether image_ is the window at windowLeft_ onto wideBuffer_, and the only one in use.
    bool ownsWindow() const;
    // The window at column left of the buffer, with the resolution of `like`.
    QImage windowAt(int left, const QImage& like) const;
    void giveBackPicture();

    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<ImageRecycler> recycler_;
    QImage image_;
    // Where image_ is a window onto a wider buffer: the buffer, its width in pixels, and the
    // window's first column in it.
    std::shared_ptr<uchar[]> wideBuffer_;
    int wideWidth_ = 0;
    int windowLeft_ = 0;
    QImage overlay_;
    DrawArea overlayArea_{overlay_};
};
