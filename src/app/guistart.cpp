#include "app/guistart.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace guistart {

namespace {

QtMessageHandler previousHandler = nullptr;
// Qt's messages while the window system is reached; kept to be told after the program's own words.
QStringList heldMessages;

bool displayNamed()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool tellsOfNoDisplay(const QString& message)
{
    return message.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("Failed to create wl_display"), Qt::CaseInsensitive);
}

void guardedHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (QByteArray(context.category ? context.category : "").startsWith("qt.qpa")) {
            heldMessages << message;
            return;
        }
        previousHandler(type, context, message);
        return;
    }
    bool noDisplay = !displayNamed();
    for (const QString& held : heldMessages)
        noDisplay = noDisplay || tellsOfNoDisplay(held);
    std::fputs(failureText(noDisplay).toLocal8Bit().constData(), stderr);
    // A missing display says all there is to say; any other failure keeps Qt's details, which name
    // the plug-in or library at fault.
    if (!noDisplay) {
        for (const QString& held : heldMessages)
            std::fprintf(stderr, "%s\n", held.toLocal8Bit().constData());
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    std::fflush(stderr);
    // Nothing of the program exists yet, so there is nothing to clean up; Qt's abort must not follow.
    std::_Exit(1);
}

}  // namespace

Guard::Guard()
{
    heldMessages.clear();
    previousHandler = qInstallMessageHandler(guardedHandler);
}

Guard::~Guard()
{
    qInstallMessageHandler(previousHandler);
    const QMessageLogContext context;
    for (const QString& held : std::as_const(heldMessages))
        previousHandler(QtWarningMsg, context, held);
    heldMessages.clear();
}

QString failureText(bool noDisplay)
{
    if (noDisplay) {
        return QString::fromUtf8("travolen: no hay ninguna pantalla disponible (la variable DISPLAY no está definida "
                                 "o su servidor no responde), así que no se pueden abrir las ventanas del programa.\n"
                                 "Para comprimir archivos WAV sin pantalla, use travolen-lote "
                                 "(«travolen-lote --ayuda» explica cómo).\n");
    }
    return QString::fromUtf8("travolen: no se pudo abrir la interfaz gráfica del programa. "
                             "Para comprimir archivos WAV sin ventanas, use travolen-lote.\n"
                             "Detalles de Qt:\n");
}

}  // namespace guistart
