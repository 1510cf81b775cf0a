#include "ui/ValueLabel.h"

#include "ui/DialogBuilder.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <climits>

namespace {

bool overlapsVertically(const QRect& one, const QRect& other) {
    return one.top() <= other.bottom() && other.top() <= one.bottom();
}

// Where a sibling's visible part begins: a right-aligned caption without a frame is empty up to
// its text, and that room is free.
int visibleLeft(const QWidget& sibling) {
    const auto* label = qobject_cast<const QLabel*>(&sibling);
    if (label == nullptr || label->frameWidth() != 0 || !(label->alignment() & Qt::AlignRight)) {
        return sibling.x();
    }
    const int textRight = label->contentsRect().right() + 1 - label->margin() - std::max(label->indent(), 0);
    return sibling.x() + std::max(0, textRight - label->fontMetrics().horizontalAdvance(label->text()));
}

} // namespace

void ValueLabel::setTemplatePlace(const QRect& place, int rightMargin) {
    templatePlace = place;
    templateRightMargin = rightMargin;
}

int ValueLabel::rightLimit() const {
    const QWidget* parent = parentWidget();
    if (parent == nullptr || templatePlace.isNull()) {
        return geometry().right() + 1;
    }
    int limit = parent->width() - templateRightMargin;
    // A space's width keeps the grown frame off the next text.
    const int gap = fontMetrics().horizontalAdvance(QLatin1Char(' '));
    for (const QObject* child : parent->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (sibling == nullptr || sibling == this || sibling->isWindow() || sibling->isHidden() ||
            sibling->x() <= templatePlace.right() || !overlapsVertically(sibling->geometry(), geometry())) {
            continue;
        }
        limit = std::min(limit, visibleLeft(*sibling) - gap);
    }
    return std::max(limit, templatePlace.right() + 1);
}

void ValueLabel::fitText() {
    if (!templatePlace.isNull()) {
        const int frameAndIndent = width() - textRoom();
        const int wanted = fontMetrics().horizontalAdvance(text()) + frameAndIndent;
        const int widest = rightLimit() - x();
        const int fitted = std::clamp(wanted, templatePlace.width(), std::max(widest, templatePlace.width()));
        if (fitted != width()) {
            resize(fitted, height());
        }
    }
    placeMark();
    update();
}

int ValueLabel::textRoom() const {
    return DialogBuilder::textRoom(*this) - markWidth();
}

QString ValueLabel::shownText() const {
    const int room = textRoom();
    if (fontMetrics().horizontalAdvance(text()) <= room) {
        return text();
    }
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

void ValueLabel::setTrailingMark(QLabel* mark) {
    trailingMark = mark;
    fitText();
}

void ValueLabel::setSecondMark(QLabel* mark) {
    secondMark = mark;
    fitText();
}

namespace {
int shownWidth(const QLabel* mark) {
    return mark != nullptr && !mark->isHidden() ? mark->sizeHint().width() : 0;
}
} // namespace

int ValueLabel::markWidth() const {
    const int trailing = shownWidth(trailingMark);
    const int second = shownWidth(secondMark);
    // A space's width between the two marks.
    const int gap = trailing > 0 && second > 0 ? fontMetrics().horizontalAdvance(QLatin1Char(' ')) : 0;
    return trailing + gap + second;
}

// The marks take the right end of the room inside the frame, and the text is given only the room
// left of them. (The frame itself lives in the contents margins, which stay as QFrame sets them.)
void ValueLabel::placeMark() {
    const QRect contents = contentsRect();
    int right = contents.right() + 1;
    if (const int width = shownWidth(trailingMark); width > 0) {
        right -= width;
        trailingMark->setGeometry(right, contents.top(), width, contents.height());
        right -= fontMetrics().horizontalAdvance(QLatin1Char(' '));
    }
    if (const int width = shownWidth(secondMark); width > 0) {
        secondMark->setGeometry(right - width, contents.top(), width, contents.height());
    }
}

// QLabel's own drawing where the text fits and no mark is shown; otherwise the same frame and text
// place, in the room left of the mark, with a text too long cut at a whole letter and ending with
// "…".
void ValueLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (shown == text() && markWidth() == 0) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRect room = contentsRect().adjusted(margin(), margin(), -margin() - markWidth(), -margin());
    const int textIndent = std::max(indent(), 0);
    if (alignment() & Qt::AlignRight) {
        room.setRight(room.right() - textIndent);
    } else {
        room.setLeft(room.left() + textIndent);
    }
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

// A cut text's tooltip begins with the whole text, before whatever the label's own tooltip says.
bool ValueLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && isElided()) {
        const QString whole = text().trimmed();
        QString tip = toolTip();
        if (!tip.startsWith(whole)) {
            tip = tip.isEmpty() ? whole : whole + QStringLiteral("\n\n") + tip;
        }
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QLabel::event(event);
}
