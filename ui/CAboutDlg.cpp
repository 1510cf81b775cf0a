/*
 * Builds the box from its template and fixes its size, then looks up the controls and fills them
 * in OnInitDialog, which has to come last because it uses those pointers and the builder's font.
 */
#include "ui/CAboutDlg.h"

#include "ui/AppResources.h"
#include "ui/DialogBuilder.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    const DialogBuilder builder(*this, DialogTemplates::aboutBox());
    dialogFont = builder.messageFont();
    setFixedSize(size());
    textLabel = builder.control<QLabel>(ControlId::AboutText);
    iconLabel = builder.control<QLabel>(ControlId::AboutIcon);
    okButton = builder.control<QPushButton>(ControlId::Ok);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(okButton, &QPushButton::clicked, this, &CAboutDlg::accept);
    OnInitDialog();
}

void CAboutDlg::OnInitDialog() {
    applyFont(*this, dialogFont);
    const QIcon icon = AppResources::applicationIcon();
    setWindowIcon(icon);
    // The shorter side keeps the square icon inside the label. With a side of 32 and a pixel ratio
    // of 2, up to 64 by 64 pixels are asked for, so the icon stays sharp.
    const int side = std::min(iconLabel->width(), iconLabel->height());
    iconLabel->setPixmap(icon.pixmap(QSize(side, side), devicePixelRatio()));
    textLabel->setText(QString::fromUtf8(VersionText));
    // The OK button is the box's default button: Enter presses it.
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    okButton->setFocus(Qt::OtherFocusReason);
}
