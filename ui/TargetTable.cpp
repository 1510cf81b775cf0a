#include "ui/TargetTable.h"

#include "chart/roundtrip/RoundTripPlot.h"
#include "measure/PingRun.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <optional>

namespace {

enum Column { ColourColumn, Host, Address, Status, Sent, Lost, Last, MinAvgMax, P95, Jitter, ColumnCount };

// Where a target's row keeps its index in the run, and what a column sorts by.
constexpr int TargetRole = Qt::UserRole;
constexpr int SortRole = Qt::UserRole + 1;

// Sorts by its sort key, numbers as numbers.
class SortedItem final : public QTableWidgetItem {
public:
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(SortRole);
        const QVariant theirs = other.data(SortRole);
        if (mine.typeId() == QMetaType::Double && theirs.typeId() == QMetaType::Double) {
            return mine.toDouble() < theirs.toDouble();
        }
        return mine.toString() < theirs.toString();
    }
};

// A target's line as its row shows it: a square of its colour, or two dashes of it for a dashed
// line, of the size the table gives its icons.
QVariant swatchOf(const RoundTripPlot::SeriesLook& look, QSize size) {
    const QColor colour = ChartColour::toQColor(look.colour);
    if (look.style == LineLayer::LineStyle::Solid) {
        return colour;
    }
    if (size.isEmpty()) {
        size = QSize(16, 16);
    }
    QPixmap swatch(size);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    const int dash = size.width() * 2 / 5;
    const QRect bar(0, size.height() / 3, dash, size.height() - 2 * (size.height() / 3));
    painter.fillRect(bar, colour);
    painter.fillRect(bar.translated(size.width() - dash, 0), colour);
    return swatch;
}

QString milliseconds(double microseconds) {
    return microseconds < 0 ? QStringLiteral("-") : QString::number(microseconds / 1000.0, 'f', 1);
}

// The addresses that answered at a hop, the newest first; a target's own address otherwise.
std::string hopAddresses(const PingRun& run, const TargetRun& target) {
    if (!target.hopTtl() || !run.path()) {
        return target.addressText();
    }
    const std::vector<IpAddress>& addresses = run.path()->discovery().hop(*target.hopTtl()).addresses;
    if (addresses.size() < 2) {
        return target.addressText();
    }
    std::string text;
    for (const IpAddress& address : addresses) {
        text += (text.empty() ? "" : ", ") + address.toString();
    }
    return text;
}

} // namespace

TargetTable::TargetTable(QWidget* parent) : QTableWidget(0, ColumnCount, parent) {
    setObjectName(QStringLiteral("targetTable"));
    setAccessibleName(QStringLiteral("Targets"));
    setHorizontalHeaderLabels({QString(), QStringLiteral("Host"), QStringLiteral("Address"),
                               QStringLiteral("Status"), QStringLiteral("Sent"), QStringLiteral("Lost"),
                               QStringLiteral("Last"), QStringLiteral("Min/Avg/Max"), QStringLiteral("p95"),
                               QStringLiteral("Jitter")});
    horizontalHeaderItem(ColourColumn)->setData(Qt::AccessibleTextRole, QStringLiteral("Colour"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Columns are fitted to their texts when the rows change (showTargets), not at every figure.
    horizontalHeader()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // In the run's order until the user sorts by a column.
    horizontalHeader()->setSortIndicator(ColourColumn, Qt::AscendingOrder);
    setSortingEnabled(true);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (choosing_ || row < 0 || item(row, ColourColumn) == nullptr) {
            return;
        }
        Q_EMIT targetChosen(item(row, ColourColumn)->data(TargetRole).toInt());
    });
}

int TargetTable::rowOf(int target) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (item(row, ColourColumn) != nullptr &&
            item(row, ColourColumn)->data(TargetRole).toInt() == target) {
            return row;
        }
    }
    return -1;
}

void TargetTable::showTargets(const PingRun& run, PlotOptions::Colours colours) {
    const int count = static_cast<int>(run.targetCount());
    const int current = currentRow() >= 0 && item(currentRow(), ColourColumn) != nullptr
                            ? item(currentRow(), ColourColumn)->data(TargetRole).toInt()
                            : static_cast<int>(run.shownTarget());
    choosing_ = true;
    bool fit = false;
    if (rowCount() != count) {
        fit = true;
        // New rows keep their places while they are made, and sort once after.
        setSortingEnabled(false);
        setRowCount(count);
        for (int row = 0; row < count; ++row) {
            for (int column = 0; column < ColumnCount; ++column) {
                auto* cell = new SortedItem;
                cell->setData(TargetRole, row);
                setItem(row, column, cell);
            }
        }
        setSortingEnabled(true);
    }
    // The swatches change only with the palette; a new picture every tick would repaint them.
    const bool newSwatches = fit || swatchColours_ != colours;
    swatchColours_ = colours;
    // A path's verdict on whose loss it is, once for every row.
    const std::optional<PathLoss::Verdict> verdict =
        run.path() ? std::optional<PathLoss::Verdict>(run.path()->loss()) : std::nullopt;
    // Sorting stays on, so a row whose key changes moves at once: each cell is found by its
    // target, wherever the row has moved to. Only what changed is set, so a tick repaints only
    // the cells whose figures moved, and sorts only when a key of the sorted column did.
    for (int index = 0; index < count; ++index) {
        const TargetRun& target = run.target(static_cast<std::size_t>(index));
        const Statistics& figures = target.statistics();
        const RoundTripStatistics& trips = figures.roundTrips;
        const auto cellOf = [&](int column) { return item(rowOf(index), column); };
        const auto set = [&](int column, const QString& text, const QVariant& key) {
            QTableWidgetItem* cell = cellOf(column);
            if (cell->text() != text) {
                // A text that grows past its column's width fits the columns again.
                fit = fit || text.size() > cell->text().size();
                cell->setText(text);
            }
            if (cell->data(SortRole) != key) {
                cell->setData(SortRole, key);
            }
        };
        if (newSwatches) {
            const RoundTripPlot::SeriesLook look = RoundTripPlot::seriesLook(index, colours);
            const bool dashed = look.style == LineLayer::LineStyle::Dashed;
            cellOf(ColourColumn)->setData(Qt::DecorationRole, swatchOf(look, iconSize()));
            cellOf(ColourColumn)
                ->setData(Qt::AccessibleTextRole, dashed ? QStringLiteral("Line %1, dashed").arg(index + 1)
                                                         : QStringLiteral("Line %1").arg(index + 1));
        }
        set(ColourColumn, QString(), double(index));
        // A hop of the path is named by its distance and the name of who answered there last,
        // once looked up; its address column says who answered, the newest first where the
        // path splits.
        QString name = QString::fromStdString(target.name());
        if (target.hopTtl() && !target.addressName().empty()) {
            name += QStringLiteral(": ") + QString::fromStdString(target.addressName());
        }
        set(Host, name,
            target.hopTtl() ? QStringLiteral("hop %1").arg(*target.hopTtl(), 2, 10, QLatin1Char('0')) : name);
        const QString address = QString::fromStdString(hopAddresses(run, target));
        set(Address, address, address);
        QString status = QString::fromStdString(target.status().text()).trimmed();
        bool faint = false;
        if (verdict) {
            // A hop's row tells whose its loss is; the host's, where the path's loss begins.
            const std::string note = target.hopTtl() ? PathTrace::hopNote(*target.hopTtl(), *verdict)
                                                     : run.path()->lossNote(*verdict);
            if (!note.empty()) {
                status = QString::fromStdString(note);
            }
            faint = target.hopTtl() && note == PathTrace::LimitedText;
        }
        set(Status, status, status);
        // A router's limit is drawn faint: it is no loss of the path.
        const QVariant foreground =
            faint ? QVariant(palette().color(QPalette::Disabled, QPalette::Text)) : QVariant();
        for (int column = 0; column < ColumnCount; ++column) {
            if (cellOf(column)->data(Qt::ForegroundRole) != foreground) {
                cellOf(column)->setData(Qt::ForegroundRole, foreground);
            }
        }
        set(Sent, QString::number(figures.sentCount), double(figures.sentCount));
        const double lostShare =
            figures.sentCount > 0 ? 100.0 * figures.timeoutCount / figures.sentCount : 0.0;
        set(Lost, QStringLiteral("%1 (%2 %)").arg(figures.timeoutCount).arg(lostShare, 0, 'f', 1), lostShare);
        const SampleSeries& series = target.series();
        const double last = series.sampleCount > 0 ? series.sampleMicroseconds[series.sampleCount - 1] : -1.0;
        set(Last, series.sampleCount > 0 && last < 0 ? QStringLiteral("lost") : milliseconds(last), last);
        set(MinAvgMax,
            trips.replies() > 0 ? QStringLiteral("%1/%2/%3")
                                      .arg(milliseconds(trips.minimum()), milliseconds(trips.average()),
                                           milliseconds(trips.maximum()))
                                : QStringLiteral("-"),
            trips.replies() > 0 ? trips.average() : -1.0);
        const double p95 = trips.replies() > 0 ? trips.percentile(95.0) : -1.0;
        set(P95, milliseconds(p95), p95);
        const double jitter = trips.replies() > 1 ? trips.jitter() : -1.0;
        set(Jitter, milliseconds(jitter), jitter);
    }
    if (fit) {
        resizeColumnsToContents();
    }
    if (const int row = rowOf(current); row >= 0 && row != currentRow()) {
        setCurrentCell(row, currentColumn() >= 0 ? currentColumn() : Host);
    }
    choosing_ = false;
}

void TargetTable::chooseTarget(int index) {
    if (const int row = rowOf(index); row >= 0) {
        choosing_ = true;
        setCurrentCell(row, currentColumn() >= 0 ? currentColumn() : Host);
        choosing_ = false;
    }
}

int TargetTable::fittingHeight() const {
    constexpr int MostRowsShown = 5;
    const int rows = std::min(rowCount(), MostRowsShown);
    const int rowHeight = rowCount() > 0 ? this->rowHeight(0) : verticalHeader()->defaultSectionSize();
    return horizontalHeader()->height() + rows * rowHeight + 2 * frameWidth();
}
