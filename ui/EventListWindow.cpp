/*
 * Shows a run's events as rows that follow the run by polling, and turns them into tab-separated
 * text or CSV. Showing the window starts a timer whose ticks call refresh(), which compares the
 * detectors' revisions with those last shown and rebuilds shown_ and the rows only when they
 * differ. Row n of the list always stands for shown_[n], and activating a row relies on that to
 * find the event and its target. Copying reads the cells as displayed, while the CSV export goes
 * back to the detectors, so neither the selection nor the last refresh affects it.
 */
#include "ui/EventListWindow.h"

#include "measure/CsvWriter.h"
#include "measure/EventCsv.h"
#include "measure/EventText.h"
#include "measure/PingRun.h"
#include "measure/StatisticsReport.h"
#include "ui/ChartExport.h"
#include "ui/SaveFileDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The worst round trip comes last, after the columns that were there before it, so that a copied
// list keeps its columns where a script reading it expects them.
const QStringList ColumnNames{QStringLiteral("Start"), QStringLiteral("Run time"), QStringLiteral("Duration"),
                              QStringLiteral("Lost"),  QStringLiteral("Kind"),     QStringLiteral("Cause"),
                              QStringLiteral("Worst")};
// Must match the place of "Worst" in ColumnNames; refresh() fills columns 0 to 5 by plain number,
// so moving a name means changing the numbers there too. The host's column is 7, the size of
// ColumnNames, because its name is appended to that list.
constexpr int WorstColumn = 6;
// With several targets only: the host of the event's target, as typed.
constexpr int HostColumn = 7;

// The run time as the chart's axis tells it, to the millisecond: "mm:ss.zzz", from an hour on
// "h:mm:ss.zzz".
QString runTimeText(std::int64_t milliseconds) {
    // 3725042 ms gives 3725 whole seconds: 3725 / 60 % 60 is 2, 3725 % 60 is 5 and 42 ms remain,
    // so the tail is "02:05.042" and the result "1:02:05.042".
    const std::int64_t seconds = milliseconds / 1000;
    const QString tail = QStringLiteral("%1:%2.%3")
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                             .arg(milliseconds % 1000, 3, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QString::number(seconds / 3600) + QLatin1Char(':') + tail : tail;
}

// Adds the event's offset in milliseconds to the UTC time of the run's zero and shows the sum in
// local time. Without a known zero the cell stays blank.
QString startText(const RunEvent& event, const PingRun& run) {
    const auto zero = run.runTimeZeroUtc();
    if (!zero) {
        return {};
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(zero->time_since_epoch()).count() +
        event.startTime;
    return QDateTime::fromMSecsSinceEpoch(milliseconds)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An ongoing event is marked as such even if endedByStop is set, since that is tested second; an
// event that is neither shows its bare duration.
QString durationText(const RunEvent& event) {
    QString text = QString::fromStdString(EventText::durationText(event.duration()));
    if (event.ongoing()) {
        text += QStringLiteral(", ongoing");
    } else if (event.endedByStop) {
        text += QStringLiteral(", run stopped");
    }
    return text;
}

} // namespace

// The owner is the Qt parent, so it deletes this window, while Qt::Window still makes it a
// top-level one. The run is kept by reference and must outlive the window. No rows are made here;
// the first showEvent() fills the list.
EventListWindow::EventListWindow(QWidget& owner, const PingRun& run, ShowEvent showRunEvent)
    : QWidget(&owner, Qt::Window), run_(run), showRunEvent_(std::move(showRunEvent)) {
    setObjectName(QStringLiteral("eventListWindow"));
    setWindowTitle(QString::fromLatin1(Title));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("eventList"));
    list_->setAccessibleName(QStringLiteral("Events, newest first"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHeaderLabels(ColumnNames);
    list_->header()->setStretchLastSection(true);
    copyButton_ = new QPushButton(QStringLiteral("&Copy"), this);
    copyButton_->setObjectName(QStringLiteral("copyEventsButton"));
    exportButton_ = new QPushButton(QStringLiteral("&Export CSV..."), this);
    exportButton_->setObjectName(QStringLiteral("exportEventsButton"));
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("eventStatusLabel"));

    auto* buttons = new QHBoxLayout;
    // The stretch of 1 gives the status label all spare width, which keeps the buttons at the
    // right edge.
    buttons->addWidget(statusLabel_, 1);
    buttons->addWidget(copyButton_);
    buttons->addWidget(exportButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);

    // The item's place is looked up at the moment of activation, because refresh() shifts items
    // down when it inserts new ones above them.
    connect(list_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { activateRow(list_->indexOfTopLevelItem(item)); });
    connect(copyButton_, &QPushButton::clicked, this, [this] { copyList(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportList(); });
    resize(list_->fontMetrics().averageCharWidth() * 106, list_->fontMetrics().height() * 16);
}

void EventListWindow::refresh() {
    // Another run's detector may stand at the same place and revision: the rows are remade when
    // the detectors or any of their revisions differ.
    std::vector<std::pair<const EventDetector*, std::uint64_t>> revisions;
    // Holds one entry per target, in target order, so a changed number of targets also counts as a
    // difference.
    for (std::size_t index = 0; index < run_.targetCount(); ++index) {
        const EventDetector& events = run_.target(index).events();
        revisions.emplace_back(&events, events.revision());
    }
    if (revisions == shownRevisions_) {
        return;
    }
    shownRevisions_ = std::move(revisions);
    // The events are copied, so the rows and activateRow() keep working on the same data while the
    // detectors move on between two refreshes.
    shown_.clear();
    for (std::size_t index = 0; index < run_.targetCount(); ++index) {
        for (const RunEvent& event : run_.target(index).events().events()) {
            shown_.push_back({index, event});
        }
    }
    // Newest first; the targets share the run's clock. Events that start together keep the
    // order of their targets.
    std::stable_sort(shown_.begin(), shown_.end(), [](const Shown& left, const Shown& right) {
        // The comparison has to be strict: with >=, two events of equal start would each come
        // before the other, which std::stable_sort does not allow.
        return left.event.startTime > right.event.startTime;
    });
    const bool hostColumn = run_.targetCount() > 1;
    const int columns = static_cast<int>(ColumnNames.size()) + (hostColumn ? 1 : 0);
    // The labels change only together with the number of columns, 7 for one target and 8 for
    // several. setHeaderLabels() can add columns but removes none, so going back to one target
    // needs setColumnCount() to drop the host.
    if (list_->columnCount() != columns) {
        list_->setColumnCount(columns);
        list_->setHeaderLabels(hostColumn ? ColumnNames + QStringList{QStringLiteral("Host")} : ColumnNames);
    }
    // Rows are rewritten in place, so that the selection and the scroll position stay.
    const int rows = static_cast<int>(shown_.size());
    // takeTopLevelItem() only detaches the item and hands it to the caller, hence the delete.
    while (list_->topLevelItemCount() > rows) {
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    }
    // New items go in at the top, where the newest events belong, so existing items move down
    // along with their events. With three rows and one newer event, the old row 0 becomes row 1,
    // and its event is now shown_[1], so a selected row still marks the same event.
    while (list_->topLevelItemCount() < rows) {
        auto* item = new QTreeWidgetItem;
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(WorstColumn, Qt::AlignRight | Qt::AlignVCenter);
        list_->insertTopLevelItem(0, item);
    }
    // A revision tells that a detector changed but not which of its events did, so all rows get
    // their text again.
    for (int row = 0; row < rows; ++row) {
        const Shown& shown = shown_[static_cast<std::size_t>(row)];
        const RunEvent& event = shown.event;
        QTreeWidgetItem* item = list_->topLevelItem(row);
        if (hostColumn) {
            item->setText(HostColumn, QString::fromStdString(run_.target(shown.target).host()));
        }
        item->setText(0, startText(event, run_));
        item->setText(1, runTimeText(event.startTime));
        item->setText(2, durationText(event));
        item->setText(3, QString::number(event.lost));
        item->setText(4, QString::fromLatin1(EventText::kindName(event.kind)));
        item->setText(5, QString::fromStdString(EventText::causeText(event)));
        // An event without a worst round trip gets an empty text, which also clears whatever the
        // reused item showed before.
        item->setText(WorstColumn, event.worstRttMicroseconds
                                       ? QString::fromStdString(formatMicroseconds(
                                             static_cast<double>(*event.worstRttMicroseconds)))
                                       : QString());
    }
    // The last column is left out because the header stretches it over the remaining width.
    for (int column = 0; column + 1 < list_->columnCount(); ++column) {
        list_->resizeColumnToContents(column);
    }
}

// The header names come from the widget, so the host column is included exactly when it is shown.
// Walking the rows from top to bottom, and not selectedItems(), puts the lines in the list's
// order. An empty list gives the header line alone.
QString EventListWindow::listText() const {
    QStringList names;
    for (int column = 0; column < list_->columnCount(); ++column) {
        names.append(list_->headerItem()->text(column));
    }
    QString text = names.join(QLatin1Char('\t')) + QLatin1Char('\n');
    const bool selectedOnly = !list_->selectedItems().isEmpty();
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list_->topLevelItem(row);
        if (selectedOnly && !item->isSelected()) {
            continue;
        }
        QStringList cells;
        for (int column = 0; column < list_->columnCount(); ++column) {
            cells.append(item->text(column));
        }
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void EventListWindow::copyList() const {
    QApplication::clipboard()->setText(listText());
}

void EventListWindow::exportList() {
    const QString path =
        SaveFileDialog::ask(this, QStringLiteral("Export Events"),
                            QStringLiteral("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"));
    // No path means there is nothing to write, and the status line keeps its text.
    if (path.isEmpty()) {
        return;
    }
    // A successful export clears the message that an earlier failure left behind.
    statusLabel_->setText(exportTo(path) ? QString() : QStringLiteral("Cannot write %1").arg(path));
}

// The whole CSV is built in memory first and handed to saveText() in one piece. With one target at
// most, the rows carry no target columns and keep the detector's own order.
bool EventListWindow::exportTo(const QString& path) const {
    CsvWriter writer;
    if (run_.targetCount() <= 1) {
        EventCsv::writeHeader(writer);
        for (const RunEvent& event : run_.events().events()) {
            EventCsv::writeRow(writer, event, run_.runTimeZeroUtc());
        }
        return ChartExport::saveText(writer.text(), path);
    }
    // Every target's events, oldest first on the run's one clock; events that start together
    // keep the order of their targets.
    std::vector<Shown> events;
    for (std::size_t index = 0; index < run_.targetCount(); ++index) {
        for (const RunEvent& event : run_.target(index).events().events()) {
            events.push_back({index, event});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Shown& left, const Shown& right) {
        return left.event.startTime < right.event.startTime;
    });
    // The header's column set and the target passed to writeRow() belong together: giving one
    // without the other would put header and rows out of step.
    EventCsv::writeHeader(writer, EventCsv::Columns::EventAndTarget);
    for (const Shown& shown : events) {
        const TargetRun& target = run_.target(shown.target);
        const EventCsv::Target named{target.host(), target.addressText()};
        EventCsv::writeRow(writer, shown.event, run_.runTimeZeroUtc(), &named);
    }
    return ChartExport::saveText(writer.text(), path);
}

// Refreshing before the timer starts brings the rows up to date at once; otherwise they would be
// stale until the first tick, 250 ms later.
void EventListWindow::showEvent(QShowEvent* event) {
    refresh();
    refreshTimer_.start(RefreshPeriodMs, this);
    QWidget::showEvent(event);
}

// A hidden window does not poll; showEvent() catches up on what happened meanwhile.
void EventListWindow::hideEvent(QHideEvent* event) {
    refreshTimer_.stop();
    QWidget::hideEvent(event);
}

// Timers other than the refresh timer are passed on to QWidget.
void EventListWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() == refreshTimer_.timerId()) {
        refresh();
        return;
    }
    QWidget::timerEvent(event);
}

void EventListWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copyList();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Closing hides the window, and hideEvent() then stops the timer.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The row may be -1, which indexOfTopLevelItem() returns for an item it does not find, and calling
// an empty std::function would throw. The callback gets a reference into shown_, valid only until
// the next rebuild, so a receiver that keeps the event needs a copy.
void EventListWindow::activateRow(int row) {
    if (row >= 0 && row < static_cast<int>(shown_.size()) && showRunEvent_) {
        const Shown& shown = shown_[static_cast<std::size_t>(row)];
        showRunEvent_(shown.target, shown.event);
    }
}
