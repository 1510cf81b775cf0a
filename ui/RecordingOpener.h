#pragma once

#include "measure/RecordingLoad.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// Opens a recording for review: reads it on the load's own thread while a progress dialog, shown
// once the read takes longer than a moment, offers to cancel it; the window hears of the outcome
// on its own thread. A cancelled read tells nothing, so the window stays as it was.
class RecordingOpener : public QObject {
    Q_OBJECT
public:
    // opened: the file as the user named it and the read's outcome, once a read has finished.
    using Opened = std::function<void(const QString& file, RecordingLoad::Outcome outcome)>;

    RecordingOpener(QWidget& window, Opened opened);
    ~RecordingOpener() override;

    // Asks for the file with the toolkit's file dialog, then opens it.
    void ask();
    // Starts reading the file; a read still going is cancelled first.
    void open(const QString& file);
    bool busy() const { return load_ != nullptr; }
    // Gives up a read still going, as its Cancel button does.
    void cancel();
    // The progress dialog while a read goes on, for tests; null otherwise.
    QProgressDialog* progressDialog() const { return progress_; }

private:
    void poll();

    QWidget& window_;
    Opened opened_;
    QString file_;
    std::unique_ptr<RecordingLoad> load_;
    QProgressDialog* progress_ = nullptr;
    QTimer pollTimer_;
};
