#include "ui/AcceleratorFilter.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

AcceleratorFilter::AcceleratorFilter(QWidget& window) : QObject(&window), window(window) {}

std::optional<ChartCommand> AcceleratorFilter::commandFor(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // Where "+" needs Shift (Shift+= on a US layout), Ctrl+Plus arrives with Shift held.
    if (key == Qt::Key_Plus && held == (Qt::ControlModifier | Qt::ShiftModifier)) {
        return ChartCommand::ZoomIn;
    }
    // Ctrl+Shift+Left stops here, because held is then Control and Shift together, so a text field
    // can still select by word.
    if (held != Qt::ControlModifier) {
        return std::nullopt;
    }
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
        return ChartCommand::ZoomIn;
    case Qt::Key_Minus:
    case Qt::Key_Down:
        return ChartCommand::ZoomOut;
    case Qt::Key_Left:
        return ChartCommand::ScrollLeft;
    case Qt::Key_Right:
        return ChartCommand::ScrollRight;
    case Qt::Key_End:
        return ChartCommand::FollowNewest;
    default:
        return std::nullopt;
    }
}

bool AcceleratorFilter::opensBackgroundMenu(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    return (key == Qt::Key_Menu && held == Qt::NoModifier) ||
           (key == Qt::Key_F10 && held == Qt::ShiftModifier);
}

bool AcceleratorFilter::isInsideWindow(QObject* watched) const {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // isAncestorOf is false for the window itself, hence the first test, and for widgets in a
    // separate window, even one that has this window as its parent.
    return widget == &window || window.isAncestorOf(widget);
}

bool AcceleratorFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::ContextMenu) {
        return false;
    }
    if (!isInsideWindow(watched)) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // The Menu key may also arrive as a context menu event of the keyboard's, sent to the focus.
    if (type == QEvent::ContextMenu) {
        if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard) {
            return false;
        }
        Q_EMIT backgroundMenu(widget->mapToGlobal(widget->rect().center()));
        return true;
    }
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (opensBackgroundMenu(keyEvent->key(), keyEvent->modifiers())) {
        if (type == QEvent::KeyPress) {
            Q_EMIT backgroundMenu(widget->mapToGlobal(widget->rect().center()));
        }
        // Overridden, so that no shortcut or control of its own takes the key first.
        event->accept();
        return true;
    }
    const std::optional<ChartCommand> command = commandFor(keyEvent->key(), keyEvent->modifiers());
    if (!command) {
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override makes the key arrive as a KeyPress, which is handled below
        // before the focused control can move its caret or selection.
        event->accept();
        return true;
    }
    switch (*command) {
    case ChartCommand::ZoomIn:
        Q_EMIT zoomIn();
        break;
    case ChartCommand::ZoomOut:
        Q_EMIT zoomOut();
        break;
    case ChartCommand::ScrollLeft:
        Q_EMIT scrollLeft();
        break;
    case ChartCommand::ScrollRight:
        Q_EMIT scrollRight();
        break;
    case ChartCommand::FollowNewest:
        Q_EMIT followNewest();
        break;
    }
    return true;
}
