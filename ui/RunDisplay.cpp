/*
 * Turns what a run reports into texts, tooltips, colours and accessible names on the window's
 * controls. Texts change at once, but for the five statistics the name a screen reader hears is
 * paced: a change that comes too soon is shown untold, its name is held by the field's
 * AnnouncePacing, and one shared timer tells it when it is due. The status line also carries two
 * markers, for the recording and the path MTU, and is fitted again when its own text or a marker
 * changes.
 */
#include "ui/RunDisplay.h"

#include "chart/viewer/CChartViewer.h"
#include "ui/AnnouncedText.h"
#include "ui/DialogTemplate.h"
#include "ui/PermissionHint.h"
#include "ui/ValueLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace {

// The name a screen reader gives the control with this id, from the template.
QString accessibleNameOf(int id) {
    // An unknown id, or a control without a name, gives an empty string.
    const ControlTemplate* control = DialogTemplates::mainDialog().find(id);
    return control != nullptr && control->accessibleName != nullptr
               ? QString::fromUtf8(control->accessibleName)
               : QString();
}

// A value that outgrew its field takes the room beside it, or is cut with a sign.
void fitText(QLabel& label) {
    if (auto* value = qobject_cast<ValueLabel*>(&label)) {
        value->fitText();
    }
}

} // namespace

// The window, the controls and the chart viewer are kept by reference or pointer, so they must
// outlive their use here. statisticsFields_ is filled from controls_, which is declared before it
// and so initialised first; its rows have to follow the order of StatisticsLabel, whose value is
// the index into it and into namePacing_.
RunDisplay::RunDisplay(QWidget& window, const Controls& controls, CChartViewer& chartViewer,
                       std::function<void()> applyInputs)
    : window_(window), controls_(controls), chartViewer_(chartViewer), follower_(chartViewer.viewport()),
      applyInputs_(std::move(applyInputs)), statisticsFields_{{{controls_.sent, ControlId::SentLabel},
                                                               {controls_.timeout, ControlId::TimeoutLabel},
                                                               {controls_.minimum, ControlId::MinLabel},
                                                               {controls_.maximum, ControlId::MaxLabel},
                                                               {controls_.average, ControlId::AvgLabel}}} {
    // Inside the status line at its right end, so that the dialog's layout stays as it is; the
    // status text keeps to the room left of it.
    recordingMarker_ = new QLabel(controls_.status);
    // A child of the status label, so Qt deletes it with that label.
    recordingMarker_->setObjectName(QStringLiteral("recordingMarker"));
    recordingMarker_->hide();
    pathMtuMarker_ = new QLabel(controls_.status);
    pathMtuMarker_->setObjectName(QStringLiteral("pathMtuMarker"));
    pathMtuMarker_->hide();
    if (auto* status = qobject_cast<ValueLabel*>(controls_.status)) {
        status->setTrailingMark(recordingMarker_);
        status->setSecondMark(pathMtuMarker_);
    }
    heldNamesTimer_.setSingleShot(true);
    // A coarse timer may fire a few percent early, which would find nothing due yet and have to be
    // started again.
    heldNamesTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heldNamesTimer_, &QTimer::timeout, &heldNamesTimer_, [this] { tellHeldNames(); });
}

// The refusal names its two cures as commands to paste: the helper's capability, or ICMP datagram
// sockets for every group. The program itself is never given a capability.
void RunDisplay::showStatus(const RunStatus& status) {
    shownStatus_ = status.kind;
    // Stopping is replaced by Stopped in the same handler: a screen reader hears only Stopped.
    if (status.kind == RunStatus::Kind::Stopping) {
        AnnouncedText::setTextUntold(*controls_.status, QString::fromStdString(status.text()));
    } else {
        AnnouncedText::setText(*controls_.status, accessibleNameOf(ControlId::StatusLabel),
                               QString::fromStdString(status.text()));
    }
    // Set on every status, so that the commands leave the tooltip once the refusal is over.
    controls_.status->setToolTip(status.kind == RunStatus::Kind::NoPermission ? PermissionHint::text()
                                                                              : QString());
    fitText(*controls_.status);
}

void RunDisplay::fitTexts() {
    fitText(*controls_.status);
    for (const auto& field : statisticsFields_) {
        fitText(*field.first);
    }
}

// An emptied field starts its pacing afresh, an unchanged text does nothing, and a changed one is
// told now or held, as changed() decides. The label shows the new text either way; only the
// telling waits.
void RunDisplay::setStatisticsLabelText(StatisticsLabel label, const std::string& text) {
    const auto index = static_cast<std::size_t>(label);
    const auto& [target, id] = statisticsFields_.at(index);
    AnnouncePacing& pacing = namePacing_.at(index);
    const QString shown = QString::fromStdString(text);
    if (shown.isEmpty()) {
        pacing.reset();
        AnnouncedText::setText(*target, accessibleNameOf(id), shown);
        fitText(*target);
        return;
    }
    if (target->text() == shown) {
        return;
    }
    if (pacing.changed(AnnouncePacing::Clock::now())) {
        AnnouncedText::setText(*target, accessibleNameOf(id), shown);
    } else {
        AnnouncedText::setTextUntold(*target, shown);
        scheduleHeldNames();
    }
    fitText(*target);
}

// Sets the timer for the field that falls due first; without a held name it is left alone.
void RunDisplay::scheduleHeldNames() {
    std::optional<AnnouncePacing::Clock::time_point> earliest;
    for (const AnnouncePacing& pacing : namePacing_) {
        if (const auto due = pacing.heldUntil(); due && (!earliest || *due < *earliest)) {
            earliest = due;
        }
    }
    if (!earliest) {
        return;
    }
    // Rounded up, so that the timer is not set to end before the name is due: 12.3 ms becomes 13,
    // not 12. A time already past gives 0 instead of a negative interval.
    const auto wait =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(*earliest - AnnouncePacing::Clock::now()),
                 std::chrono::milliseconds(0));
    // A running timer is only brought nearer: with 200 ms left, a wait of 150 restarts it and one
    // of 300 does not, as tellHeldNames() schedules again for what is left.
    if (!heldNamesTimer_.isActive() || std::chrono::milliseconds(heldNamesTimer_.remainingTime()) > wait) {
        heldNamesTimer_.start(wait);
    }
}

void RunDisplay::tellHeldNames() {
    const auto now = AnnouncePacing::Clock::now();
    for (std::size_t index = 0; index < StatisticsFieldCount; ++index) {
        AnnouncePacing& pacing = namePacing_.at(index);
        if (const auto due = pacing.heldUntil(); due && *due <= now) {
            const auto& [target, id] = statisticsFields_.at(index);
            // No text is passed: the label already shows the latest one, set while the name was
            // held.
            AnnouncedText::tellShown(*target, accessibleNameOf(id));
            pacing.toldHeld(now);
        }
    }
    // Fields held until later still need a wake-up, and the single-shot timer has run out.
    scheduleHeldNames();
}

void RunDisplay::requestViewportUpdate(ChartRedraw redraw) {
    chartViewer_.updateViewport(redraw == ChartRedraw::Needed ? CChartViewer::Redraw::Needed
                                                              : CChartViewer::Redraw::NotNeeded);
}

void RunDisplay::samplesShown(double firstTime, double newestTime, bool firstOfRun) {
    requestViewportUpdate(follower_.samplesAdded(firstTime, newestTime, firstOfRun) ? ChartRedraw::Needed
                                                                                    : ChartRedraw::NotNeeded);
}

// The title names the host until the next Start, so that windows watching different hosts can
// be told apart.
void RunDisplay::runStarting(const std::string& host) {
    window_.setWindowTitle(QString::fromStdString(host) + QStringLiteral(" - ") +
                           QString::fromUtf8(DialogTemplates::mainDialog().caption));
    setHostFieldAccess(HostFieldAccess::ReadOnly);
    applyInputs_();
}

void RunDisplay::runEnded() {
    setHostFieldAccess(HostFieldAccess::Editable);
}

void RunDisplay::reviewShown(const std::string& file, const std::string& host) {
    window_.setWindowTitle(QString::fromStdString(file) + QStringLiteral(" - ") +
                           QString::fromUtf8(DialogTemplates::mainDialog().caption));
    // A recording without a host leaves the field with what it had.
    if (!host.empty()) {
        controls_.host->setText(QString::fromStdString(host));
    }
}

void RunDisplay::showRecording(const std::string& recordingFile,
                               const std::optional<std::string>& writeFailure) {
    QString text;
    QString tip;
    // A failed write wins over the file name, so with both given the warning shows; with neither,
    // text and tip stay empty and the marker is hidden.
    if (writeFailure) {
        text = QStringLiteral("\u26A0 Not recorded");
        tip = QStringLiteral("Cannot write %1").arg(QString::fromStdString(*writeFailure));
    } else if (!recordingFile.empty()) {
        text = QStringLiteral("\u25CF REC");
        tip = QStringLiteral("Recording to %1").arg(QString::fromStdString(recordingFile));
    }
    // The tooltip is compared too: a second file has the same REC text but another name.
    if (recordingMarker_->text() == text && recordingMarker_->toolTip() == tip) {
        return;
    }
    recordingMarker_->setText(text);
    recordingMarker_->setToolTip(tip);
    recordingMarker_->setAccessibleName(tip);
    recordingMarker_->setStyleSheet(writeFailure || !recordingFile.empty() ? QStringLiteral("color: #c00000")
                                                                           : QString());
    recordingMarker_->setVisible(!text.isEmpty());
    // The marker takes room from the status text, so that text is fitted again after the marker
    // changes or hides.
    fitText(*controls_.status);
}

void RunDisplay::showPathMtu(std::optional<int> mtu, bool blackHole) {
    QString text;
    QString tip;
    // Without an MTU both strings stay empty and the marker is hidden, whatever blackHole says.
    if (mtu) {
        text = blackHole ? QStringLiteral("MTU %1 black hole").arg(*mtu) : QStringLiteral("MTU %1").arg(*mtu);
        tip = blackHole
                  ? QStringLiteral("Path MTU %1 bytes: bigger packets vanish with no \"packet too big\"")
                        .arg(*mtu)
                  : QStringLiteral("Path MTU %1 bytes").arg(*mtu);
    }
    if (pathMtuMarker_->text() == text && pathMtuMarker_->toolTip() == tip) {
        return;
    }
    pathMtuMarker_->setText(text);
    pathMtuMarker_->setToolTip(tip);
    pathMtuMarker_->setAccessibleName(tip);
    pathMtuMarker_->setStyleSheet(blackHole ? QStringLiteral("color: #c00000") : QString());
    pathMtuMarker_->setVisible(!text.isEmpty());
    fitText(*controls_.status);
}

// A read-only field takes the window's background, as the platform's read-only edit fields do,
// so the host of a run looks locked and not merely unresponsive.
void RunDisplay::setHostFieldAccess(HostFieldAccess access) {
    const bool readOnly = access == HostFieldAccess::ReadOnly;
    controls_.host->setReadOnly(readOnly);
    // A default palette sets no colours, so giving it to the field brings back the inherited ones;
    // for the read-only look just Base is overridden.
    QPalette palette;
    if (readOnly) {
        palette.setBrush(QPalette::Base, window_.palette().window());
    }
    controls_.host->setPalette(palette);
}
