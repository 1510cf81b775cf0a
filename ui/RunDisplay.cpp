#include "ui/RunDisplay.h"

#include "chart/viewer/CChartViewer.h"
#include "ui/AnnouncedText.h"
#include "ui/DialogTemplate.h"
#include "ui/PermissionHint.h"

#include <QLabel>
#include <QLineEdit>
#include <array>
#include <utility>

namespace {

// The name a screen reader gives the control with this id, from the template.
QString accessibleNameOf(int id) {
    const ControlTemplate* control = DialogTemplates::mainDialog().find(id);
    return control != nullptr && control->accessibleName != nullptr
               ? QString::fromUtf8(control->accessibleName)
               : QString();
}

} // namespace

RunDisplay::RunDisplay(QWidget& window, const Controls& controls, CChartViewer& chartViewer,
                       std::function<void()> applyInputs)
    : window_(window), controls_(controls), chartViewer_(chartViewer), applyInputs_(std::move(applyInputs)) {}

// The refusal names its two cures as commands to paste: the helper's capability, or ICMP datagram
// sockets for every group. The program itself is never given a capability.
void RunDisplay::showStatus(const RunStatus& status) {
    shownStatus_ = status.kind;
    AnnouncedText::setText(*controls_.status, accessibleNameOf(ControlId::StatusLabel),
                           QString::fromStdString(status.text()));
    controls_.status->setToolTip(status.kind == RunStatus::Kind::NoPermission ? PermissionHint::text()
                                                                              : QString());
}

void RunDisplay::setStatisticsLabelText(StatisticsLabel label, const std::string& text) {
    // In the order of StatisticsLabel.
    const std::array<std::pair<QLabel*, int>, 5> fields{{{controls_.sent, ControlId::SentLabel},
                                                         {controls_.timeout, ControlId::TimeoutLabel},
                                                         {controls_.minimum, ControlId::MinLabel},
                                                         {controls_.maximum, ControlId::MaxLabel},
                                                         {controls_.average, ControlId::AvgLabel}}};
    const auto& [target, id] = fields.at(static_cast<std::size_t>(label));
    AnnouncedText::setText(*target, accessibleNameOf(id), QString::fromStdString(text));
}

void RunDisplay::requestViewportUpdate(ChartRedraw redraw) {
    chartViewer_.updateViewport(redraw == ChartRedraw::Needed ? CChartViewer::Redraw::Needed
                                                              : CChartViewer::Redraw::NotNeeded);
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

// A read-only field takes the window's background, as the platform's read-only edit fields do,
// so the host of a run looks locked and not merely unresponsive.
void RunDisplay::setHostFieldAccess(HostFieldAccess access) {
    const bool readOnly = access == HostFieldAccess::ReadOnly;
    controls_.host->setReadOnly(readOnly);
    QPalette palette;
    if (readOnly) {
        palette.setBrush(QPalette::Base, window_.palette().window());
    }
    controls_.host->setPalette(palette);
}
