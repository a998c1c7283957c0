#include "player/frmayudarepaudio.h"

#include "platform/placement.h"
#include "ui_frmayudarepaudio.h"

#include <QKeyEvent>

#include <algorithm>

frmayudarepaudio::frmayudarepaudio(AppContext&, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::frmayudarepaudio)
{
    ui->setupUi(this);
    // Fixed single border, a close box only; the window system chooses where it opens.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // The layout leaves the width open: wide enough for the whole title, the contents in the middle.
    const int laidOut = 5400 / placement::Twip;
    const int width = std::max(laidOut, placement::titleBarWidth(windowTitle()));
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->move(child->x() + (width - laidOut) / 2, child->y());
    setFixedSize(width, 2640 / placement::Twip);
    connect(ui->btnaceptar, &FlatButton::pressReport, this, &QWidget::close);
}

frmayudarepaudio::~frmayudarepaudio() = default;

void frmayudarepaudio::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
