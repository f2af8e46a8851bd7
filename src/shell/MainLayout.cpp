// The main window's controls and their places.

#include "shell/Main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ridgemark::shell {

namespace {

template <typename Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

}  // namespace

void TMainFrm::createControls()
{
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Whorlbench"));
    resize(923, 590);

    EdtUserID = named(new QLineEdit(QStringLiteral("1"), this), "EdtUserID");
    lblCallback = named(new QLabel(QStringLiteral("*"), this), "lblCallback");
    BtnCancel = named(new QPushButton(QStringLiteral("Close"), this), "BtnCancel");
    connect(BtnCancel, &QPushButton::clicked, this, &TMainFrm::BtnCancelClick);
}

}  // namespace ridgemark::shell
