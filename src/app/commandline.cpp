/*
 * Turns the command line into a Request and carries named files to the main window's player.
 * Parsing has no side effects: the caller gets an action, an error sentence and the file list, and
 * decides what to do. Playback has two routes, chosen in handOver by whether the window is
 * visible: playFile at once, or a ShowWatcher that waits for the first show. Both use only the
 * first file of the list.
 */
#include "app/commandline.h"

#include "app/fmrencode.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "ui_fmrencode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

namespace commandline {

namespace {

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda."));
}

QCommandLineOption versionOption()
{
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                              QString::fromUtf8("Muestra la versión del programa."));
}

// Waits for the first show of the main window, then lets the event loop finish painting it.
class ShowWatcher : public QObject {
public:
    // The window is the parent, so a watcher whose window never shows is destroyed along with it.
    ShowWatcher(fmrencode* main, QString argument)
        : QObject(main)
        , m_main(main)
        , m_argument(std::move(argument))
    {
        main->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_main && event->type() == QEvent::Show) {
            // Unhooked at once so that a later show, such as after hiding, cannot start the file
            // again.
            m_main->removeEventFilter(this);
            // The timer runs after this watcher may be gone, so the lambda holds its own copies;
            // with the window as context, the call is dropped if the window dies first.
            QTimer::singleShot(0, m_main, [main = m_main, argument = m_argument] { main->playFile(argument); });
            deleteLater();
        }
        // The event is only observed; returning true would keep the window from handling its own
        // show.
        return false;
    }

private:
    fmrencode* m_main;
    QString m_argument;
};

}  // namespace

Request parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    parser.addPositionalArgument(QStringLiteral("ARCHIVO"),
                                 QStringLiteral("Archivo de sonido que se reproduce al abrir."));
    Request request;
    // Unlike process(), parse() neither prints nor exits, so a bad option comes back as a Request.
    if (!parser.parse(arguments)) {
        request.action = Request::Action::Error;
        const QStringList unknown = parser.unknownOptionNames();
        // The list is empty when the fault is not an unknown name, as with a value given to a
        // flag: --help=x.
        request.error = unknown.isEmpty() ? QString::fromUtf8("Argumentos no válidos.")
                                          : QString::fromUtf8("Opción desconocida: %1").arg(unknown.first());
        return request;
    }
    // Help wins when both options are given.
    if (parser.isSet(helpOption().names().first()))
        request.action = Request::Action::Help;
    else if (parser.isSet(versionOption().names().first()))
        request.action = Request::Action::Version;
    request.files = parser.positionalArguments();
    return request;
}

QString helpText(const QString& program)
{
    return QString::fromUtf8("Uso: %1 [opciones] [ARCHIVO...]\n"
                             "Compresor de WAV a MP3 con reproductor de audio.\n"
                             "\n"
                             "Si se nombra algún ARCHIVO (WAV, MP3, WMA o MIDI), el reproductor toca el primero\n"
                             "en cuanto se abre la ventana principal. Si el programa ya está abierto, su ventana\n"
                             "pasa al frente y reproduce el archivo, sin abrir otra.\n"
                             "\n"
                             "Opciones:\n"
                             "  -h, --help      Muestra esta ayuda.\n"
                             "  -v, --version   Muestra la versión del programa.\n")
        .arg(program);
}

QString versionText()
{
    return QString::fromUtf8("TRAVOLEN versión %1\n").arg(QStringLiteral(TRAVOLEN_VERSION));
}

QString programPath(const FileSystem& files, const QString& argument)
{
    if (argument.isEmpty())
        return QString();
    // From /home/u, "a.wav" becomes /home/u/a.wav before the drive lookup; an absolute argument
    // ignores the working folder.
    return files.toProgram(QFileInfo(QDir::current(), argument).absoluteFilePath());
}

void playWhenShown(fmrencode* main, const QString& argument)
{
    // The working folder is the one the program was started in, not whatever it is by then.
    if (main)
        new ShowWatcher(main, QFileInfo(QDir::current(), argument).absoluteFilePath());
}

void handOver(fmrencode* main, const QStringList& files)
{
    if (!main)
        return;
    // A minimised window still counts as visible to Qt, so it takes the direct route below.
    if (!main->isVisible()) {
        if (!files.isEmpty())
            playWhenShown(main, files.first());
        return;
    }
    bringForward(main);
    if (files.isEmpty())
        return;
    if (!playerUsable(main)) {
        main->context().dialogs->beep();
        return;
    }
    main->playFile(files.first());
}

bool playerUsable(fmrencode* main)
{
    // Fra4 is the frame that setLocked() disables for a batch.
    return main && main->form()->Fra4->isEnabled();
}

void bringForward(fmrencode* main)
{
    if (!main || !main->isVisible())
        return;
    // Clears just the minimised bit, so a maximised window comes back maximised.
    if (main->isMinimized())
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->raise();
    main->activateWindow();
}

}  // namespace commandline
