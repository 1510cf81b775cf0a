/*
 * Runs the dialog modally and returns an empty string both for a cancel and for an accepted dialog
 * without a selection, so callers have one case to test.
 */
#include "ui/SaveFileDialog.h"

#include <QFileDialog>
#include <QStringList>

QString SaveFileDialog::ask(QWidget* parent, const QString& caption, const QString& nameFilter,
                            const QString& defaultSuffix) {
    QFileDialog dialog(parent, caption, QString(), nameFilter);
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile also accepts a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
