#pragma once

#include <QObject>
#include <QPoint>
#include <optional>

class QKeyEvent;
class QWidget;

// The chart's keyboard commands, with the command ids of the accelerator table.
enum class ChartCommand {
    ZoomIn = 32774,
    ZoomOut = 32775,
    ScrollLeft = 32783,
    ScrollRight = 32784,
    FollowNewest = 32785
};

// The accelerator table of the main window as an application-wide event filter: the Ctrl keys reach the chart
// even while the host field or a combo box has the focus. A QShortcut cannot do this, because QLineEdit (also
// inside an editable combo box) claims Ctrl+Left and Ctrl+Right through ShortcutOverride before any shortcut
// is looked at. Only widgets inside the window are watched, so a combo box's drop-down list keeps its own
// keys. The background menu's keys open the window's menu from every control, in place of a
// control's own menu.
class AcceleratorFilter : public QObject {
    Q_OBJECT
public:
    explicit AcceleratorFilter(QWidget& window);

    // The command for a key with its modifiers, or none. Ctrl must be held with Shift, Alt and
    // Meta released, but for a plus typed with Shift; the keypad flag is ignored so both plus and
    // both minus keys count.
    static std::optional<ChartCommand> commandFor(int key, Qt::KeyboardModifiers modifiers);
    // The keys of the window's background menu: the Menu key, and Shift+F10.
    static bool opensBackgroundMenu(int key, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void zoomIn();
    void zoomOut();
    void scrollLeft();
    void scrollRight();
    void followNewest();
    // The background menu is asked for from the keyboard, in whatever control has the focus; at:
    // where it opens, on the screen.
    void backgroundMenu(QPoint at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInsideWindow(QObject* watched) const;

    QWidget& window;
};
