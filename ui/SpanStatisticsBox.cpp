/*
 * Shows a stretch's statistics in a non-modal message box owned by the window, finding any earlier
 * box by its object name so that the new one takes its place.
 */
#include "ui/SpanStatisticsBox.h"

#include "chart/render/XYChart.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace SpanStatisticsBox {

QString titleOf(const SpanStatistics& statistics) {
    const QString format = QStringLiteral("[h:]nn:ss.ff");
    return QStringLiteral("Statistics of ") + XYChart::formatValue(statistics.from, format) +
           QLatin1Char('-') + XYChart::formatValue(statistics.to, format);
}

void show(QWidget& window, const SpanStatistics& statistics) {
    if (auto* shown = window.findChild<QMessageBox*>(QLatin1String(ObjectName))) {
        shown->close();
        shown->deleteLater();
        // Deletion waits for the event loop, so the old box is still the window's child here; with
        // its name cleared, the next search finds the new box instead.
        shown->setObjectName(QString());
    }
    const QString report = QString::fromStdString(spanStatisticsReport(statistics));
    auto* box =
        new QMessageBox(QMessageBox::Information, titleOf(statistics), report, QMessageBox::Close, &window);
    box->setObjectName(QLatin1String(ObjectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    QPushButton* copy = box->addButton(QStringLiteral("Copy"), QMessageBox::ActionRole);
    // The box stays open after a copy, as a button of its own would leave it.
    copy->disconnect();
    // The lambda holds its own copy of the report, because a click comes after this function has
    // returned.
    QObject::connect(copy, &QPushButton::clicked, box,
                     [report] { QGuiApplication::clipboard()->setText(report); });
    box->show();
}

} // namespace SpanStatisticsBox
