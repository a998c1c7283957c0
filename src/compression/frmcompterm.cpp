#include "compression/frmcompterm.h"

#include "platform/flatbutton.h"
#include "platform/placement.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

frmcompterm::frmcompterm(AppContext&, QWidget* parent)
    : QWidget(parent)
    , cmdaceptar(new FlatButton(this))
{
    setObjectName(QStringLiteral("frmcompterm"));
    setWindowTitle(QStringLiteral("TRAVOLEN \"Proceso Terminado\""));
    // No border, no title bar, no task-bar entry: it cannot be moved.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setFixedSize(2895 / 15, 1245 / 15);

    cmdaceptar->setObjectName(QStringLiteral("cmdaceptar"));
    cmdaceptar->setGeometry(120 / 15, 360 / 15, 2655 / 15, 525 / 15);
    cmdaceptar->setPicture(QStringLiteral(":/pictures/compresion_terminada.svg"));
    cmdaceptar->setToolTip(QStringLiteral("Aceptar(Presione este boton para volver a TRAVOLEN)"));
    // The tooltip keeps its wording; a screen reader gets the same words spelt right.
    cmdaceptar->setAccessibleName(QString::fromUtf8("Aceptar: presione este botón para volver a TRAVOLEN"));
    connect(cmdaceptar, &FlatButton::pressReport, this, [this] { close(); });

    placement::centre(this);
    placement::pin(this);
}

void frmcompterm::paintEvent(QPaintEvent*)
{
    // The title art at its own size from the top-left corner: only that corner shows.
    QPainter painter(this);
    QSvgRenderer(QStringLiteral(":/pictures/titulo.svg")).render(&painter, QRectF(0, 0, 430, 260));
}
