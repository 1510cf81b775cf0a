#include "ui/CaptionAlignment.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// A label field centres its text in its contents: the caption takes the same vertical extent and
// centres its own text there the same way, so both land on one baseline whatever the rounding.
void alignWithLabel(QLabel& caption, const QLabel& field) {
    const QRect contents = field.contentsRect();
    const int top = field.mapTo(caption.parentWidget(), QPoint(0, contents.top())).y();
    caption.setAlignment((caption.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    caption.setGeometry(caption.x(), top, caption.width(), contents.height());
}

// A line edit centres a line of the font's height in its contents, rounding half a pixel down
// (QLineEdit's own rule); the caption puts its text line at the top of its contents, there.
void alignWithLineEdit(QLabel& caption, const QLineEdit& field) {
    const QRect contents = field.contentsRect().marginsRemoved(field.textMargins());
    const int lineHeight = field.fontMetrics().height();
    const int lineTop = contents.top() + (contents.height() - lineHeight + 1) / 2;
    const int top = field.mapTo(caption.parentWidget(), QPoint(0, lineTop)).y();
    caption.setAlignment((caption.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    caption.move(caption.x(), top - caption.contentsRect().top() - caption.margin());
}

} // namespace

void alignCaptionBaselines(QWidget& root) {
    for (QLabel* caption : root.findChildren<QLabel*>()) {
        const QWidget* field = caption->buddy();
        if (field == nullptr || field->font() != caption->font()) {
            continue;
        }
        if (const auto* label = qobject_cast<const QLabel*>(field)) {
            alignWithLabel(*caption, *label);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(field); combo && combo->lineEdit()) {
            alignWithLineEdit(*caption, *combo->lineEdit());
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(field)) {
            alignWithLineEdit(*caption, *edit);
        }
    }
}
