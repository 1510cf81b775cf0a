#pragma once

#include <QDialog>
#include <QFont>

class QLabel;
class QPushButton;

// The About box: the application icon, the name with its version, and OK. Enter, Esc, OK and the
// close box all close it.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* VersionText = "Kestrane Vardelo 1.5";

    explicit CAboutDlg(QWidget* parent = nullptr);

private:
    void OnInitDialog();

    QFont dialogFont;
    QLabel* textLabel = nullptr;
    QLabel* iconLabel = nullptr;
    QPushButton* okButton = nullptr;
};
