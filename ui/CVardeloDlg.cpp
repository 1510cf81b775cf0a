#include "ui/CVardeloDlg.h"

#include "chart/roundtrip/RoundTripChart.h"
#include "chart/viewer/CChartViewer.h"
#include "chart/viewer/ViewportControls.h"
#include "cli/MetricsServer.h"
#include "engine/AddressNames.h"
#include "measure/PathTrace.h"
#include "ui/AcceleratorFilter.h"
#include "ui/AppResources.h"
#include "ui/CAboutDlg.h"
#include "ui/CVardeloCommandLine.h"
#include "ui/CaptionAlignment.h"
#include "ui/ChartAccessibility.h"
#include "ui/ComboInput.h"
#include "ui/DialogActions.h"
#include "ui/DialogBuilder.h"
#include "ui/EventCommands.h"
#include "ui/ExportCommands.h"
#include "ui/HopIntervalDialog.h"
#include "ui/HostFieldText.h"
#include "ui/PermissionHint.h"
#include "ui/ProbeOptionsDialog.h"
#include "ui/RecordingOpener.h"
#include "ui/RunDisplay.h"
#include "ui/SpanStatisticsBox.h"
#include "ui/TargetTable.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int32_t LowestInterval = 10;
constexpr std::int32_t HighestInterval = 5000;
constexpr std::int32_t LowestPayloadSize = 1;
constexpr std::int32_t HighestPayloadSize = 65500;
constexpr double WheelZoomRatio = 1.1;

const QStringList intervalItems{"10", "20", "50", "100", "200", "500", "1000", "2000", "5000"};
const QStringList packetSizeItems{"32",   "64",   "128",  "256",   "512",   "1024",
                                  "2048", "4096", "8192", "16384", "32768", "65500"};

} // namespace

CVardeloDlg::CVardeloDlg(const QStringList& commandLine, QWidget* parent)
    : QDialog(parent), appIcon(AppResources::applicationIcon()), commandLine(commandLine) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    DoDataExchange();
    roundTripChart = std::make_unique<RoundTripChart>();
    chartTop = chartViewer->y();
    targetTable = new TargetTable(this);
    targetTable->hide();
    setTabOrder(packetSizeCombo, targetTable);
    setTabOrder(targetTable, chartViewer);
    chartAccessibility = std::make_unique<ChartAccessibility>(*chartViewer, *roundTripChart);
    runDisplay = std::make_unique<RunDisplay>(
        *this,
        RunDisplay::Controls{hostEdit, statusLabel, sentLabel, timeoutLabel, minLabel, maxLabel, avgLabel},
        *chartViewer, [this] { ApplyInputs(); });
    run = std::make_unique<PingRun>(*runDisplay);
    run->setAddressNames(&AddressNames::process());
    run->addResultListener(
        [this](const TargetRun& target, std::int64_t /*firstSequence*/, std::span<const PingResult> results) {
            if (const std::size_t index = metricsIndex(target);
                metricsServer_ && (index < metrics_.targets().size() || target.hopTtl())) {
                metrics_.count(index, target.addressText(), results, target.hopTtl());
            }
        });
    run->addEventListener([this](const EventReport& report) {
        if (!metricsServer_) {
            return;
        }
        for (std::size_t index = 0; index < run->targetCount() && index < metrics_.targets().size();
             ++index) {
            if (run->target(index).host() == report.host && run->target(index).address() == report.address) {
                metrics_.eventChanged(index, report.change, report.event);
                return;
            }
        }
    });
    viewportControls = std::make_unique<ViewportControls>(
        *chartViewer, *chartScrollBar, [this] { drawChart(); },
        [this]() -> std::optional<double> {
            const SampleSeries& series = run->series();
            return series.sampleCount > 0 ? std::optional(series.sampleTimes[series.sampleCount - 1])
                                          : std::nullopt;
        });
    exportCommands = std::make_unique<ExportCommands>(*this, *chartViewer, *run, *runDisplay);
    acceleratorTable = new AcceleratorFilter(*this);
    actions_ = new DialogActions(*this);
    eventCommands_ =
        new EventCommands(*this, *actions_->menu, *run,
                          [this](std::size_t target, const RunEvent& event) { showRunEvent(target, event); });
    eventCommands_->setStatusSink([this](const RunStatus& status) { runDisplay->showStatus(status); });
    roundTripChart->bandText = [this](double sendTime) {
        return QString::fromStdString(run->bandText(std::llround(sendTime * 1000)));
    };
    recordingOpener_ =
        new RecordingOpener(*this, [this](const QString& file, RecordingLoad::Outcome outcome) {
            const std::string name = file.toStdString();
            if (outcome.recording) {
                run->review(*outcome.recording, name);
            } else {
                runDisplay->showStatus(RunStatus::cannotRead(name, outcome.problem));
            }
            followRun();
            followTargets(TableRefresh::Now);
        });
    connectHandlers();
    OnInitDialog();
}

// The destructor still ends a run that nobody closed (a dialog destroyed without closing), so no
// worker outlives the hand-off.
CVardeloDlg::~CVardeloDlg() {
    refreshTimer.stop();
    StopRun();
    // The base class destructor hides the window and deletes the controls, which moves the focus
    // and makes a box report an accepted value; none of that may reach handlers of a dialog whose
    // members are already gone.
    intervalCombo->removeEventFilter(this);
    packetSizeCombo->removeEventFilter(this);
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
    }
}

// Creates the template's controls and binds them to the members, in binding order.
void CVardeloDlg::DoDataExchange() {
    const DialogBuilder builder(*this, DialogTemplates::mainDialog());
    dialogFont = builder.messageFont();
    sentLabel = builder.control<QLabel>(ControlId::SentLabel);
    timeoutLabel = builder.control<QLabel>(ControlId::TimeoutLabel);
    chartViewer = builder.control<CChartViewer>(ControlId::ChartViewer);
    hostEdit = builder.control<QLineEdit>(ControlId::HostEdit);
    statusLabel = builder.control<QLabel>(ControlId::StatusLabel);
    intervalCombo = builder.control<QComboBox>(ControlId::IntervalCombo);
    packetSizeCombo = builder.control<QComboBox>(ControlId::PacketSizeCombo);
    chartScrollBar = builder.control<QScrollBar>(ControlId::ChartScrollBar);
    startButton = builder.control<QPushButton>(ControlId::StartButton);
    minLabel = builder.control<QLabel>(ControlId::MinLabel);
    avgLabel = builder.control<QLabel>(ControlId::AvgLabel);
    maxLabel = builder.control<QLabel>(ControlId::MaxLabel);
    stopButton = builder.control<QPushButton>(ControlId::StopButton);

    intervalCombo->addItems(intervalItems);
    packetSizeCombo->addItems(packetSizeItems);
    // Adding items makes the first one current; the fields start empty with no item picked.
    intervalCombo->setCurrentIndex(-1);
    packetSizeCombo->setCurrentIndex(-1);
    // Nothing to scroll yet: the thumb fills the bar until the view first gets narrower than the data.
    chartScrollBar->setRange(0, 0);
    setTabOrder(startButton, stopButton);
    setTabOrder(stopButton, hostEdit);
    setTabOrder(hostEdit, intervalCombo);
    setTabOrder(intervalCombo, packetSizeCombo);
    setTabOrder(packetSizeCombo, chartViewer);
}

// Every signal to its handler, in one place. Close, size, timer and Esc arrive as events
// (reject, resizeEvent, timerEvent, keyPressEvent), the background menu's commands as actions;
// the accelerators act once OnInitDialog has installed their filter.
void CVardeloDlg::connectHandlers() {
    connect(chartScrollBar, &QScrollBar::actionTriggered, this,
            [this](int action) { viewportControls->OnHScroll(action); });
    connect(chartScrollBar, &QScrollBar::sliderReleased, this,
            [this] { viewportControls->onScrollBarReleased(); });
    connect(startButton, &QPushButton::clicked, this, &CVardeloDlg::OnStart);
    connect(stopButton, &QPushButton::clicked, this, &CVardeloDlg::OnStop);
    connect(intervalCombo, &QComboBox::activated, this, &CVardeloDlg::ApplyInputs);
    connect(packetSizeCombo, &QComboBox::activated, this, &CVardeloDlg::ApplyInputs);
    intervalCombo->installEventFilter(this);
    packetSizeCombo->installEventFilter(this);
    for (QLabel* field : {sentLabel, timeoutLabel, minLabel, maxLabel, avgLabel}) {
        field->installEventFilter(this);
    }
    connect(chartViewer, &CChartViewer::viewportChanged, this,
            [this] { viewportControls->OnChartViewportChanged(); });
    connect(targetTable, &TargetTable::targetChosen, this, [this](int index) { selectTarget(index); });
    connect(chartViewer, &CChartViewer::plotAreaClicked, this,
            [this](QPoint position) { roundTripChart->OnChartClicked(*chartViewer, position); });
    roundTripChart->selectSeries = [this](int index) { selectTarget(index); };
    connect(chartViewer, &CChartViewer::mouseMovePlotArea, this, [this] {
        roundTripChart->OnChartMouseMovePlotArea(*chartViewer, chartedSeries());
        chartAccessibility->describeCursor(chartedSeries());
    });
    connect(chartViewer, &CChartViewer::cursorKeyPressed, this, [this](CChartViewer::CursorKey key) {
        roundTripChart->moveCursor(*chartViewer, chartedSeries(), key);
        chartAccessibility->describeCursor(chartedSeries());
    });
    connect(acceleratorTable, &AcceleratorFilter::zoomIn, this, [this] { viewportControls->OnZoomIn(); });
    connect(acceleratorTable, &AcceleratorFilter::zoomOut, this, [this] { viewportControls->OnZoomOut(); });
    connect(acceleratorTable, &AcceleratorFilter::scrollLeft, this,
            [this] { viewportControls->OnScrollLeft(); });
    connect(acceleratorTable, &AcceleratorFilter::scrollRight, this,
            [this] { viewportControls->OnScrollRight(); });
    connect(acceleratorTable, &AcceleratorFilter::backgroundMenu, this,
            [this](QPoint at) { actions_->menu->popup(at); });
    connect(acceleratorTable, &AcceleratorFilter::followNewest, this,
            [this] { viewportControls->followNewest(); });
    connect(actions_->about, &QAction::triggered, this, [this] { CAboutDlg(this).exec(); });
    connect(actions_->fractions, &QAction::triggered, this, [this](bool checked) {
        setRoundTripDisplay(checked ? RoundTripDisplay::Fractions : RoundTripDisplay::WholeMilliseconds);
    });
    connect(actions_->typicalScale, &QAction::triggered, this, [this](bool checked) {
        roundTripChart->options.scale =
            checked ? PlotOptions::ValueScale::Typical : PlotOptions::ValueScale::Maximum;
        drawChart();
    });
    connect(actions_->clockTime, &QAction::triggered, this, [this] { drawChart(); });
    connect(actions_->tracePath, &QAction::toggled, this, [this](bool on) { run->setPathTracing(on); });
    connect(actions_->hopInterval, &QAction::triggered, this, [this] {
        HopIntervalDialog chooser(this, run->hopInterval());
        if (chooser.exec() == QDialog::Accepted) {
            run->setHopInterval(chooser.intervalMilliseconds());
        }
    });
    connect(actions_->watchPathMtu, &QAction::toggled, this,
            [this](bool on) { run->setPathMtuWatching(on); });
    connect(actions_->probeOptions, &QAction::triggered, this, &CVardeloDlg::OnProbeOptions);
    connect(actions_->logarithmicScale, &QAction::triggered, this, [this](bool checked) {
        roundTripChart->options.axis =
            checked ? PlotOptions::ValueAxis::Logarithmic : PlotOptions::ValueAxis::Linear;
        drawChart();
    });
    connect(actions_->showSpread, &QAction::triggered, this, [this](bool checked) {
        roundTripChart->options.spread = checked ? PlotOptions::Spread::Shown : PlotOptions::Spread::Hidden;
        drawChart();
    });
    connect(chartViewer, &CChartViewer::spanSelected, this, [this](double from, double to) {
        SpanStatisticsBox::show(*this,
                                spanStatistics(run->series().fineView(), run->bucketHistory(), from, to));
    });
    connect(actions_->copyStatistics, &QAction::triggered, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(run->statisticsReport()));
    });
    connect(actions_->openRecording, &QAction::triggered, this, [this] { recordingOpener_->ask(); });
    connect(actions_->recordToFile, &QAction::triggered, this, [this] {
        exportCommands->recordToFile();
        actions_->follow(*run, runDisplay->shownStatus());
    });
    connect(actions_->saveChartImage, &QAction::triggered, this,
            [this] { exportCommands->saveChartImage(); });
    connect(actions_->exportSamples, &QAction::triggered, this, [this] { exportCommands->exportSamples(); });
    connect(actions_->copyChart, &QAction::triggered, this, [this] { exportCommands->copyChart(); });
    connect(actions_->copyPermissionFix, &QAction::triggered, this,
            [] { QGuiApplication::clipboard()->setText(PermissionHint::fixCommands()); });
}

// The chart fills the window from its top-left corner down to the scroll bar, but never gets
// smaller than 300 x 180; a smaller window clips it.
QSize CVardeloDlg::chartSize() const {
    const int chartWidth = chartScrollBar->width() - chartViewer->x();
    const int chartHeight = chartScrollBar->y() - chartViewer->y();
    return {std::max(chartWidth, MinimumChartWidth), std::max(chartHeight, MinimumChartHeight)};
}

// The viewer asks for no chart while its window is hidden or minimised, so a window left so for
// hours costs no drawing.
void CVardeloDlg::drawChart() {
    const ViewPortManager& viewport = chartViewer->viewport();
    const double viewStart = viewport.viewStart();
    const double viewEnd = viewport.viewEnd();
    const QSize size = chartSize();
    // The cursor tells when each sample was sent on the wall clock, live and in review; with the
    // clock on the axis the labels read the local time of day.
    // The chart's labels follow the general font's size, as every control's text does.
    // A font given in points is taken at its word, one given in pixels as the screen makes it.
    const double fontPoints =
        dialogFont.pointSizeF() > 0 ? dialogFont.pointSizeF() : QFontInfo(dialogFont).pointSizeF();
    roundTripChart->options.textScale = fontPoints / PlotOptions::DefaultTextPoints;
    roundTripChart->wallClockZero.reset();
    roundTripChart->options.clockTimeZero.reset();
    if (const auto timeZero = run->runTimeZeroUtc()) {
        const double zero = std::chrono::duration<double>(timeZero->time_since_epoch()).count();
        roundTripChart->wallClockZero = zero;
        if (actions_->clockTime->isChecked()) {
            // The local offset of the view's middle: a view across a change of summer time reads
            // one side of it an hour off, as a clock that is not yet put forward does.
            const auto middle =
                static_cast<qint64>(std::llround((zero + (viewStart + viewEnd) / 2) * 1000.0));
            roundTripChart->options.clockTimeZero =
                zero + QDateTime::fromMSecsSinceEpoch(middle).toLocalTime().offsetFromUtc();
        }
    }
    // The path's route changes, marked on the time axis.
    roundTripChart->timeMarks.clear();
    if (const PathTrace* path = run->path()) {
        for (const PathDiscovery::RouteChange& change : path->routeChanges()) {
            roundTripChart->timeMarks.push_back(static_cast<double>(change.sendTime) / 1000.0);
        }
        std::sort(roundTripChart->timeMarks.begin(), roundTripChart->timeMarks.end());
    }
    const bool wholeMilliseconds = run->display() == RoundTripDisplay::WholeMilliseconds;
    // The buckets' percentiles feed only the spread and the typical scale.
    const auto detail = roundTripChart->options.spread == PlotOptions::Spread::Shown ||
                                roundTripChart->options.scale == PlotOptions::ValueScale::Typical
                            ? ChartSeries::Detail::Percentiles
                            : ChartSeries::Detail::Extremes;
    chartSeries_.resize(run->targetCount());
    if (run->targetCount() == 1) {
        roundTripChart->drawChart(*chartViewer,
                                  chartSeries_.front().chartSeries(run->displayedSeries(),
                                                                   &run->bucketHistory(), wholeMilliseconds,
                                                                   viewStart, viewEnd, size.width(), detail),
                                  size);
    } else {
        std::vector<PlotSeries> series;
        for (std::size_t index = 0; index < run->targetCount(); ++index) {
            series.push_back({[this, index, wholeMilliseconds, detail](double start, double end, int pixels) {
                                  return chartSeries_[index].chartSeries(
                                      run->displayedSeries(index), &run->target(index).bucketHistory(),
                                      wholeMilliseconds, start, end, pixels, detail);
                              },
                              static_cast<int>(index), QString::fromStdString(run->target(index).name()),
                              index == run->shownTarget()});
        }
        roundTripChart->drawChart(*chartViewer, series, size);
    }
    chartAccessibility->chartDrawn();
}

SeriesView CVardeloDlg::chartedSeries() const {
    const std::size_t shown = run->shownTarget();
    return shown < chartSeries_.size() ? chartSeries_[shown].chartedSeries(run->displayedSeries())
                                       : run->displayedSeries();
}

void CVardeloDlg::followTargets(TableRefresh refresh) {
    const bool several = run->targetCount() > 1;
    // The table's figures follow every tenth tick: laying out a row of texts costs more than
    // the rest of a tick, and a second is soon enough for a table read by eye.
    constexpr int TicksPerRefresh = 10;
    ticksSinceTableRefresh = refresh == TableRefresh::Now ? TicksPerRefresh : ticksSinceTableRefresh + 1;
    if (several && ticksSinceTableRefresh >= TicksPerRefresh) {
        ticksSinceTableRefresh = 0;
        targetTable->showTargets(*run, roundTripChart->options.colours);
    }
    if (several != targetTable->isVisible()) {
        targetTable->setVisible(several);
        placeTargetTable();
    } else if (several && targetTable->height() != targetTable->fittingHeight()) {
        // Rows came or went (a path's hops beyond the host), or the first placing came before
        // the table had laid out its rows.
        placeTargetTable();
    }
}

void CVardeloDlg::placeTargetTable() {
    const int height = targetTable->isVisible() ? targetTable->fittingHeight() : 0;
    targetTable->setGeometry(chartViewer->x(), chartTop, chartScrollBar->width() - chartViewer->x(), height);
    const int top = chartTop + (height > 0 ? height + 4 : 0);
    if (chartViewer->y() != top) {
        chartViewer->move(chartViewer->x(), top);
        runDisplay->requestViewportUpdate(ChartRedraw::Needed);
    }
    // The table takes its rows from the chart's room, never the chart's smallest height: the window
    // grows instead, or the time axis would sink under the scroll bar.
    if (minimumHeightWithoutTable > 0) {
        const int least = minimumHeightWithoutTable + (top - chartTop);
        if (minimumHeight() != least) {
            setMinimumHeight(least);
        }
        if (this->height() < least) {
            resize(width(), least);
        }
    }
}

void CVardeloDlg::selectTarget(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= run->targetCount()) {
        return;
    }
    run->showTarget(static_cast<std::size_t>(index));
    targetTable->chooseTarget(index);
    followTargets(TableRefresh::Now);
    drawChart();
}

void CVardeloDlg::OnInitDialog() {
    qApp->installEventFilter(acceleratorTable);

    setWindowIcon(appIcon);
    startButton->setText({});
    startButton->setIcon(AppResources::startIcon());
    startButton->setIconSize({16, 16});
    stopButton->setText({});
    stopButton->setIcon(AppResources::stopIcon());
    stopButton->setIconSize({16, 16});

    applyFont(*this, dialogFont);
    alignCaptionBaselines(*this);
    // Smaller, the window would cut off a control, the bottom of the chart or the scroll bar. The
    // chart and the scroll bar follow the window's size; every other control stays where it is.
    QSize whole(chartViewer->x() + MinimumChartWidth,
                chartViewer->y() + MinimumChartHeight + chartScrollBar->height());
    for (const QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != chartViewer && control != chartScrollBar && !control->isWindow() &&
            !control->isHidden()) {
            whole = whole.expandedTo({control->geometry().right() + 1, control->geometry().bottom() + 1});
        }
    }
    setMinimumSize(whole);
    minimumHeightWithoutTable = whole.height();

    chartViewer->setMouseWheelZoomRatio(WheelZoomRatio);
    chartViewer->setMouseUsage(CChartViewer::MouseUsage::ScrollOnDrag);

    ApplyInputs();
    run->ResetStatistics();
    runDisplay->requestViewportUpdate(ChartRedraw::Needed);

    startButton->setToolTip(QString::fromUtf8(StartToolTip));
    stopButton->setToolTip(QString::fromUtf8(StopToolTip));

    refreshTimer.start(RefreshPeriodMs, this);

    if (handleCommandLine()) {
        OnStart();
    }
    hostEdit->setFocus(Qt::OtherFocusReason);
}

// Enter never closes the window: it starts from the host field, applies from a box and presses a
// focused button, as Enter does on every push button of the desktop.
void CVardeloDlg::OnOK() {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && focused->parentWidget() != nullptr &&
        qobject_cast<QComboBox*>(focused->parentWidget()) != nullptr) {
        focused = focused->parentWidget();
    }
    if (focused == hostEdit) {
        OnStart();
    } else if (focused == intervalCombo || focused == packetSizeCombo) {
        ApplyInputs();
    } else if (focused == startButton || focused == stopButton) {
        static_cast<QPushButton*>(focused)->click();
    }
}

void CVardeloDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        OnOK();
        return;
    case Qt::Key_Escape:
        // The cancel command has an empty handler: Esc leaves everything as it is.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CVardeloDlg::reject() {
    OnStop();
    done(CloseResult);
}

// Showing a dialog hands its focus widget a Tab focus-in, which selects all of a line edit's text.
// The host field got its focus from the program, not from Tab: the caret stays, nothing selected.
void CVardeloDlg::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (visible) {
        hostEdit->deselect();
    }
}

void CVardeloDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    OnSize(width(), height());
}

void CVardeloDlg::OnSize(int width, int height) {
    if (chartScrollBar != nullptr) {
        const int barHeight = chartScrollBar->height();
        chartScrollBar->setGeometry(0, height - barHeight, width, barHeight);
    }
    if (targetTable != nullptr && targetTable->isVisible()) {
        placeTargetTable();
    }
    if (runDisplay != nullptr) {
        runDisplay->fitTexts();
        runDisplay->requestViewportUpdate(ChartRedraw::Needed);
    }
}

void CVardeloDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == refreshTimer.timerId()) {
        OnTimer();
        return;
    }
    QDialog::timerEvent(event);
}

void CVardeloDlg::OnTimer() {
    run->OnTimer();
    if (metricsServer_) {
        metrics_.dropTargetsFrom(run->targetCount());
        metricsServer_->publish(metrics_);
    }
    followRun();
    followTargets(TableRefresh::Tick);
    chartAccessibility->updateSummary(run->displayedSeries());
}

// Window managers offer no system menu that a program can extend, so the About item lives in
// the context menu of the window's background.
void CVardeloDlg::contextMenuEvent(QContextMenuEvent* event) {
    actions_->menu->exec(event->globalPos());
}

void CVardeloDlg::setRoundTripDisplay(RoundTripDisplay display) {
    run->setDisplay(display);
    actions_->follow(*run, runDisplay->shownStatus());
    // A thousandth of a millisecond is the finest step the microseconds can fill.
    roundTripChart->minimumValueStep = display == RoundTripDisplay::Fractions ? 0.001 : 1.0;
    drawChart();
}

// A box that loses the focus applies both inputs, as a pick from the list does. Opening the
// box's own list is not leaving the box.
bool CVardeloDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == intervalCombo || watched == packetSizeCombo)) {
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            ApplyInputs();
        }
    }
    // The statistics fields' tooltip is the run's full statistics, made when it is about to show.
    if (event->type() == QEvent::ToolTip && isStatisticsField(watched)) {
        static_cast<QWidget*>(watched)->setToolTip(QString::fromStdString(run->statisticsReport()));
    }
    return QDialog::eventFilter(watched, event);
}

bool CVardeloDlg::isStatisticsField(const QObject* object) const {
    return object == sentLabel || object == timeoutLabel || object == minLabel || object == maxLabel ||
           object == avgLabel;
}

void CVardeloDlg::OnStart() {
    if (run->exists()) {
        return;
    }
    setWindowTitle(QString::fromUtf8(DialogTemplates::mainDialog().caption));
    // A recording still being read would replace the run once read.
    recordingOpener_->cancel();
    run->start(hostFromFieldText(hostEdit->text()).toStdString());
    if (metricsServer_ && run->exists()) {
        // Each run counts from 0, as Prometheus expects of a counter that restarts.
        std::vector<std::string> names;
        for (std::size_t index = 0; index < run->targetCount(); ++index) {
            names.push_back(run->target(index).name());
        }
        metrics_.setTargets(names);
        metricsServer_->publish(metrics_);
    }
    followRun();
    followTargets(TableRefresh::Now);
}

std::size_t CVardeloDlg::metricsIndex(const TargetRun& target) const {
    for (std::size_t index = 0; index < run->targetCount(); ++index) {
        if (&run->target(index) == &target) {
            return index;
        }
    }
    return run->targetCount();
}

// A port in use leaves the window working without metrics; the status line and standard error say
// why.
void CVardeloDlg::startMetrics(const CliArguments::ListenAddress& address) {
    std::string error;
    metricsServer_ = MetricsServer::listen(address, error);
    if (!metricsServer_) {
        std::fprintf(stderr, "vardelo: %s\n", error.c_str());
        runDisplay->showStatus(RunStatus::noMetrics(error));
        return;
    }
    metricsServer_->publish(metrics_);
}

void CVardeloDlg::openRecording(const QString& file) {
    recordingOpener_->open(file);
}

// The menu's check marks and the recording marker to what the run is now.
void CVardeloDlg::followRun() {
    actions_->follow(*run, runDisplay->shownStatus());
    runDisplay->showRecording(run->recording() ? run->recordFile() : std::string(), run->writeFailure());
}

void CVardeloDlg::OnStop() {
    run->stop();
}

void CVardeloDlg::StopRun() {
    run->StopRun();
}

void CVardeloDlg::ApplyInputs() {
    const PingRun::Settings& settings = run->settings();
    run->SetSettings(
        ComboInput::ReadComboValue(*intervalCombo, LowestInterval, HighestInterval, settings.interval),
        ComboInput::ReadComboValue(*packetSizeCombo, LowestPayloadSize, HighestPayloadSize,
                                   settings.payloadSize));
}

// Fills the inputs and the host field from the command line; true when a run is to start now.
bool CVardeloDlg::handleCommandLine() {
    CVardeloCommandLine parsed;
    parsed.ParseCommandLine(commandLine);
    for (const QString& warning : parsed.warnings()) {
        std::fprintf(stderr, "%s\n", qPrintable(warning));
    }
    if (parsed.interval() > 0) {
        ComboInput::SetComboValue(*intervalCombo, parsed.interval());
    }
    if (parsed.requestCount() > 0) {
        run->setRequestLimit(parsed.requestCount());
    }
    if (parsed.packetSize() > 0) {
        ComboInput::SetComboValue(*packetSizeCombo, parsed.packetSize());
    }
    if (parsed.fractions() == 1) {
        setRoundTripDisplay(RoundTripDisplay::Fractions);
    }
    if (!parsed.recordFile().isEmpty()) {
        run->setRecordFile(QFile::encodeName(parsed.recordFile()).toStdString());
        actions_->follow(*run, runDisplay->shownStatus());
    }
    if (!parsed.eventProgram().isEmpty()) {
        eventCommands_->setHookProgram(QFile::encodeName(parsed.eventProgram()).toStdString());
    }
    if (parsed.slowThreshold() > 0 || parsed.lossThreshold()) {
        EventDetector::Thresholds thresholds = run->events().thresholds();
        if (parsed.slowThreshold() > 0) {
            thresholds.slowAboveMicroseconds = std::int64_t{parsed.slowThreshold()} * 1000;
        }
        if (parsed.lossThreshold()) {
            thresholds.lossAbove = *parsed.lossThreshold() / 100.0;
        }
        run->setEventThresholds(thresholds);
    }
    run->setProbeOptions(parsed.probeOptions());
    if (parsed.metricsAddress()) {
        startMetrics(*parsed.metricsAddress());
    }
    run->setProbeSource(QFile::encodeName(parsed.probeSource()).toStdString());
    if (parsed.notifyOnEvents() >= 0) {
        eventCommands_->notify->setChecked(parsed.notifyOnEvents() == 1);
    }
    if (parsed.tracePath() >= 0) {
        actions_->tracePath->setChecked(parsed.tracePath() == 1);
    }
    if (parsed.hopInterval()) {
        run->setHopInterval(*parsed.hopInterval());
    }
    if (parsed.watchPathMtu() >= 0) {
        actions_->watchPathMtu->setChecked(parsed.watchPathMtu() == 1);
    }
    if (!parsed.reviewFile().isEmpty()) {
        // The recording's host goes into the host field; no run starts over the review.
        hostEdit->setText(parsed.host());
        openRecording(parsed.reviewFile());
        return false;
    }
    if (parsed.host().isEmpty()) {
        return false;
    }
    hostEdit->setText(parsed.host());
    return run->requestLimit() > 0;
}

void CVardeloDlg::OnProbeOptions() {
    ProbeOptionsDialog dialog(this, run->probeOptions(),
                              QFile::decodeName(QByteArray::fromStdString(run->probeSource())));
    if (dialog.exec() == QDialog::Accepted) {
        run->setProbeOptions(dialog.probeOptions());
        run->setProbeSource(QFile::encodeName(dialog.source()).toStdString());
    }
}

// The view spans the event with a quarter of its length on either side, and at least the
// narrowest view; the cursor then stays on the event's start until the pointer moves it. The
// event's target becomes the one shown.
void CVardeloDlg::showRunEvent(std::size_t target, const RunEvent& event) {
    if (target < run->targetCount() && target != run->shownTarget()) {
        selectTarget(static_cast<int>(target));
    }
    ViewPortManager& viewport = chartViewer->viewport();
    const double start = static_cast<double>(event.startTime) / 1000.0;
    const double end = static_cast<double>(event.endTime.value_or(event.lastTime)) / 1000.0;
    const double margin = std::max((end - start) / 4.0, 1.0);
    const double left = viewport.viewportPositionOfValue(start - margin);
    const double right = viewport.viewportPositionOfValue(end + margin);
    const double width = std::clamp(right - left, viewport.zoomInWidthLimit(), 1.0);
    viewport.setViewportWidth(width);
    viewport.setViewportLeft(std::clamp(left, 0.0, 1.0 - width));
    roundTripChart->placeCursorAt(start);
    chartViewer->updateViewport(CChartViewer::Redraw::Needed);
}

QString CVardeloDlg::recordFile() const {
    return QFile::decodeName(QByteArray::fromStdString(run->recordFile()));
}
