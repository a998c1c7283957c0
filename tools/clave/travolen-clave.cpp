// travolen-clave: makes the hash text of a new access code for the credits window.
//
//   travolen-clave                 reads the code from the standard input and prints its hash text
//   travolen-clave --guardar 1|2   the same, and writes it into the user's settings file as code 1 or 2
//
// The code is read from the standard input, never from the command line, so it stays out of the
// shell's history and the process list. The line is taken whole: blanks count, only the line end goes.
#include "info/accesscode.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

QString readCode()
{
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Clave: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    QString line = in.readLine();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

int usage()
{
    std::fputs("uso: travolen-clave [--guardar 1|2] [--iteraciones N]  (la clave se lee de la entrada)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int which = 0;
    int iterations = clave::DefaultIterations;
    for (qsizetype i = 0; i < args.size(); ++i) {
        bool number = false;
        if (args.at(i) == QLatin1String("--guardar") && i + 1 < args.size()) {
            which = args.at(++i).toInt(&number);
            if (!number || (which != 1 && which != 2))
                return usage();
        } else if (args.at(i) == QLatin1String("--iteraciones") && i + 1 < args.size()) {
            iterations = args.at(++i).toInt(&number);
            if (!number || iterations < clave::MinIterations || iterations > clave::MaxIterations) {
                std::fprintf(stderr, "Las iteraciones van de %d a %d.\n", clave::MinIterations, clave::MaxIterations);
                return 2;
            }
        } else {
            return usage();
        }
    }

    const QString code = readCode();
    if (code.isEmpty()) {
        std::fputs("La clave está vacía; no se ha hecho nada.\n", stderr);
        return 1;
    }
    const QString hash = clave::make(code, iterations);
    if (hash.isEmpty()) {
        std::fputs("No se pudo obtener una sal aleatoria.\n", stderr);
        return 1;
    }
    std::printf("%s\n", qPrintable(hash));
    if (which) {
        IniSettingsStore settings;
        clave::store(settings, which, hash);
        std::fprintf(stderr, "Guardada como clave %d en %s\n", which,
                     qPrintable(settings.fileFor(QStringLiteral("TRAVOLEN"))));
    }
    return 0;
}
