#pragma once

#include "batch/encodesettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the console's command line asks for.
struct LoteOptions {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    EncodeSettings settings = EncodeSettings::atStart();  // what the window shows at start
    QString outputRoot;         // --salida: the sources' tree is kept under it; empty: next to each source
    bool recursive = false;     // --recursivo
    QString listFile;           // --lista: a file of names, "-" for the standard input
    bool nulSeparated = false;  // -0: the list's names end in NUL, not in a line break
    bool resume = false;        // --continuar
    bool json = false;          // --informe json
    int jobs = 0;               // --trabajos: files at once; 0 = one per core
    QStringList inputs;         // files and folders, as given
};

struct ParsedOptions {
    std::optional<LoteOptions> options;
    QString error;  // in Spanish, when options is empty
};

// arguments without the program's name. "--opcion=valor" and "--opcion valor" are the same; "--"
// ends the options.
ParsedOptions parseOptions(const QStringList& arguments);

QString usageText();
QString versionText();
