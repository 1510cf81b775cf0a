#include "ui/RunDisplay.h"

#include "chart/viewer/CChartViewer.h"
#include "engine/IcmpHelper.h"
#include "ui/AnnouncedText.h"
#include "ui/DialogTemplate.h"
#include "ui/PermissionHint.h"

#include <QLabel>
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

RunDisplay::RunDisplay(const Labels& labels, CChartViewer& chartViewer, RunStarting runStarting,
                       RunEnded runEnded)
    : labels_(labels), chartViewer_(chartViewer), runStarting_(std::move(runStarting)),
      runEnded_(std::move(runEnded)) {}

// The refusal names its two cures as commands to paste: the helper's capability, or ICMP datagram
// sockets for every group. The program itself is never given a capability.
void RunDisplay::showStatus(const RunStatus& status) {
    AnnouncedText::setText(*labels_.status, accessibleNameOf(ControlId::StatusLabel),
                           QString::fromStdString(status.text()));
    labels_.status->setToolTip(status.kind == RunStatus::Kind::NoPermission
                                   ? PermissionHint::text(QString::fromStdString(IcmpHelper::Locate()))
                                   : QString());
}

void RunDisplay::setStatisticsLabelText(StatisticsLabel label, const std::string& text) {
    // In the order of StatisticsLabel.
    const std::array<std::pair<QLabel*, int>, 5> fields{{{labels_.sent, ControlId::SentLabel},
                                                         {labels_.timeout, ControlId::TimeoutLabel},
                                                         {labels_.minimum, ControlId::MinLabel},
                                                         {labels_.maximum, ControlId::MaxLabel},
                                                         {labels_.average, ControlId::AvgLabel}}};
    const auto& [target, id] = fields.at(static_cast<std::size_t>(label));
    AnnouncedText::setText(*target, accessibleNameOf(id), QString::fromStdString(text));
}

void RunDisplay::requestViewportUpdate(ChartRedraw redraw) {
    chartViewer_.updateViewport(redraw == ChartRedraw::Needed ? CChartViewer::Redraw::Needed
                                                              : CChartViewer::Redraw::NotNeeded);
}
