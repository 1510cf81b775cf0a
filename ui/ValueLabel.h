#pragma once

#include <QLabel>
#include <QPointer>

// A framed label that shows a value: it grows to the right into the empty room beside it until
// its whole text fits (never past the next control's text or the window's edge, and never below
// its place in the template), and where even that is not enough it ends its text with "…" and
// shows the whole text in its tooltip. Its text() is always the whole text, as a screen reader
// reads it.
//
// Trailing marks (the path MTU, the recording marker) sit inside the frame at the right end, in
// places of their own, side by side: the text is given only the room left of them.
class ValueLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The place the template gives the label, and the gap the template leaves at the window's
    // right edge; the label never gets narrower than the place.
    void setTemplatePlace(const QRect& place, int rightMargin);

    // Makes the text fit: called after the text changed and after the window changed its size.
    void fitText();

    // What the label draws: the whole text, or its start ending with "…".
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    // The mark drawn at the right end; null for none. Fits the text again when it changes.
    void setTrailingMark(QLabel* mark);
    // A mark drawn left of the trailing one (of the right end, while that is hidden).
    void setSecondMark(QLabel* mark);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The width the text has: a label's own room, less the mark's.
    int textRoom() const;
    // The right edge, in the parent's coordinates, that the label may grow to.
    int rightLimit() const;
    int markWidth() const;
    void placeMark();

    QRect templatePlace;
    int templateRightMargin = 0;
    QPointer<QLabel> trailingMark;
    QPointer<QLabel> secondMark;
};
