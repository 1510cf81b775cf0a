#pragma once

#include <QString>

class QWidget;

// Asks where to save: the toolkit's file dialog in save mode, which confirms before an existing
// file is replaced and adds the default suffix to a name typed without one.
class SaveFileDialog {
public:
    // The chosen path, or empty when the user cancelled.
    static QString ask(QWidget* parent, const QString& caption, const QString& nameFilter,
                       const QString& defaultSuffix);
};
