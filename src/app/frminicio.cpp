/*
 * Shows the splash window and hands over to the main window. load() has the registry fetch the
 * main window and keeps it hidden while the splash is up; the timer's tick then closes the splash
 * and shows the main window.
 */
#include "app/frminicio.h"

#include "app/fmrencode.h"
#include "platform/picturelabel.h"
#include "platform/placement.h"
#include "platform/programfont.h"
#include "platform/timer.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

void travolenInitResources()
{
    // Resources in a static library can be dropped by the linker unless they are initialised
    // explicitly.
    Q_INIT_RESOURCE(resources);
    programfont::apply();
}

frminicio::frminicio(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , Image1(new PictureLabel(this))
    , m_timer(context.timers->create(this))
{
    setObjectName(QStringLiteral("frminicio"));
    setWindowTitle(QStringLiteral("Form1"));
    // No title bar and no task-bar entry; disabled, so clicks and keys do nothing.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setEnabled(false);
    // This gives 429 by 258 pixels; the picture below is 430 by 260, so its last column and two
    // rows are cut off.
    setFixedSize(6435 / 15, 3870 / 15);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 6450 / 15, 3900 / 15);
    Image1->setPicture(QStringLiteral(":/pictures/titulo.svg"), QSize(430, 260), Qt::black);
    Image1->setAccessibleName(
        QStringLiteral("TRAVOLEN: compresor de WAV a MP3 y reproductor de audio. Por QUENTARIS, versión 1.0"));

    m_timer->setObjectName(QStringLiteral("Timer1"));
    connect(m_timer, &Timer::tick, this, &frminicio::onTick);

    placement::centre(this);
}

void frminicio::load()
{
    fmrencode* main = m_context.windows->get<fmrencode>();
    if (main)
        main->setVisible(false);
    m_timer->setInterval(900);
}

void frminicio::onTick()
{
    // The splash goes first, its timer with it, so this runs once; only then the main window shows.
    WindowRegistry* windows = m_context.windows;
    m_timer->setEnabled(false);
    // Closing may destroy this object, so from here on only the local registry pointer is used,
    // not m_context.
    windows->close<frminicio>();
    if (fmrencode* main = windows->find<fmrencode>())
        main->show();
}
