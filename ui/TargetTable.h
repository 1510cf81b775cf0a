#pragma once

#include "chart/roundtrip/PlotOptions.h"

#include <QTableWidget>
#include <optional>

class PingRun;

// The targets of a run of several hosts, one row each, between the controls and the chart: the
// colour of its line, host, address, status, sent, lost (with the share), the last round trip,
// min/avg/max, the 95th percentile and the jitter. Sortable by any column, reachable with Tab and
// the arrow keys, named for screen readers. Choosing a row tells targetChosen with the target's
// index in the run, whatever the order the rows are sorted in.
class TargetTable final : public QTableWidget {
    Q_OBJECT

public:
    explicit TargetTable(QWidget* parent);

    // The rows to the run's targets as they are now.
    void showTargets(const PingRun& run, PlotOptions::Colours colours);
    // Puts the current row on that target without telling targetChosen.
    void chooseTarget(int index);
    // The height that shows the header and every row, up to a few of them.
    int fittingHeight() const;

Q_SIGNALS:
    void targetChosen(int index);

private:
    // The row that holds the target, in the current sort order; -1 when none does.
    int rowOf(int target) const;

    bool choosing_ = false;
    // The palette the colour column's swatches were drawn in.
    std::optional<PlotOptions::Colours> swatchColours_;
};
