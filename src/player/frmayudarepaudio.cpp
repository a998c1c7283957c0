#include "player/frmayudarepaudio.h"

#include "platform/placement.h"
#include "ui_frmayudarepaudio.h"

#include <QKeyEvent>

frmayudarepaudio::frmayudarepaudio(AppContext&, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::frmayudarepaudio)
{
    ui->setupUi(this);
    // Fixed single border, a close box only; the window system chooses where it opens.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(5400 / placement::Twip, 2640 / placement::Twip);
    connect(ui->btnaceptar, &FlatButton::pressReport, this, &QWidget::close);
}

frmayudarepaudio::~frmayudarepaudio()
{
    delete ui;
}

void frmayudarepaudio::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
