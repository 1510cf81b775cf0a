/*
 * Runs one read at a time and reports its outcome through a callback. open() creates the load and
 * the progress dialog and starts a timer, on whose ticks poll() moves the bar or, once the load
 * has finished, takes the outcome and calls opened_. cancel() is the one way back to idle, used by
 * the dialog's button, by a new open() and after a finished read.
 */
#include "ui/RecordingOpener.h"

#include <QFile>
#include <QFileDialog>
#include <QProgressDialog>
#include <QStringList>
#include <utility>

namespace {
constexpr int PollPeriodMs = 50;
constexpr int ProgressSteps = 1000;
// A file read quicker than this shows no progress dialog at all.
constexpr int ProgressDelayMs = 400;
} // namespace

RecordingOpener::RecordingOpener(QWidget& window, Opened opened)
    : QObject(&window), window_(window), opened_(std::move(opened)) {
    pollTimer_.setInterval(PollPeriodMs);
    connect(&pollTimer_, &QTimer::timeout, this, &RecordingOpener::poll);
}

RecordingOpener::~RecordingOpener() = default;

void RecordingOpener::ask() {
    QFileDialog dialog(&window_, QStringLiteral("Open Recording"), QString(),
                       QStringLiteral("CSV files (*.csv);;All files (*)"));
    dialog.setObjectName(QStringLiteral("openFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    open(dialog.selectedFiles().first());
}

void RecordingOpener::open(const QString& file) {
    cancel();
    file_ = file;
    load_ = std::make_unique<RecordingLoad>(QFile::encodeName(file).toStdString());
    progress_ = new QProgressDialog(QStringLiteral("Reading %1 ...").arg(file), QStringLiteral("Cancel"), 0,
                                    ProgressSteps, &window_);
    progress_->setObjectName(QStringLiteral("openProgressDialog"));
    progress_->setWindowTitle(QStringLiteral("Open Recording"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(ProgressDelayMs);
    // Left on, these two would reset and hide the dialog when the bar reaches its maximum, before
    // poll() has taken the outcome.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    connect(progress_, &QProgressDialog::canceled, this, &RecordingOpener::cancel);
    pollTimer_.start();
}

void RecordingOpener::poll() {
    if (!load_) {
        return;
    }
    if (!load_->finished()) {
        // A modal dialog handles pending events in setValue(), so cancel() may run inside this
        // call and null progress_; nothing may touch the dialog or the load after it.
        progress_->setValue(static_cast<int>(load_->progress() * ProgressSteps));
        return;
    }
    RecordingLoad::Outcome outcome = load_->take();
    // After take(), since this destroys the load, and before the callback, which then finds busy()
    // false.
    cancel();
    opened_(file_, std::move(outcome));
}

void RecordingOpener::cancel() {
    pollTimer_.stop();
    load_.reset();
    if (progress_ != nullptr) {
        // Disconnected first so that closing the dialog cannot call cancel() again; deleted later
        // because this may be running in the dialog's own canceled signal.
        progress_->disconnect(this);
        progress_->deleteLater();
        progress_ = nullptr;
    }
}
