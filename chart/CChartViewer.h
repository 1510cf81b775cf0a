#pragma once

// CONTRACT: the chart control as the dialog and the dialog-side chart routines use it.
#include "chart/ViewPortManager.h"
#include "chart/XYChart.h"

#include <QWidget>
#include <memory>

class CChartViewer : public QWidget {
    Q_OBJECT
public:
    enum class MouseUsage { Default, ScrollOnDrag };
    enum class Redraw { NotNeeded, Needed };

    explicit CChartViewer(QWidget* parent = nullptr);
    ~CChartViewer() override;

    ViewPortManager& viewport();
    const ViewPortManager& viewport() const;

    void setMouseWheelZoomRatio(double ratio); // 1 = the wheel does not zoom
    void setMouseUsage(MouseUsage usage);

    // Redraw flags OR-merge; within 20 ms of the last update the request waits for the interval
    // to end. Then: validate, emit viewportChanged() synchronously, display.
    void updateViewport(Redraw redraw);
    // The merged redraw flag of the update being notified.
    bool chartNeedsRedraw() const;

    const XYChart* currentChart() const;
    XYChart* currentChart();
    void setChart(std::unique_ptr<XYChart> chart); // takes it and shows it
    void updateDisplay();                          // shows the current chart and its overlay again

    int plotAreaMouseX() const; // last pointer x, clamped into the plot area
    bool isMouseMoveNotificationInProgress() const;

Q_SIGNALS:
    void viewportChanged();
    void mouseMovePlotArea();
    void clicked();
};
