/*
 * Turns the command line into a LoteOptions or an error text, and holds the help and version
 * texts. One pass over the arguments fills the options and checks each value as it is read; rules
 * that involve several options wait until the pass is over, so their order on the line does not
 * matter. The first problem found ends the parse. No file is opened here: main reads the list and
 * checks the output folder afterwards.
 */
#include "cli/options.h"

namespace {

// Built from the encoder's own table and used in both the error and the help, so the rates shown
// are the ones accepted.
QString bitRateList()
{
    QStringList rates;
    for (qint16 rate : mp3encoder::bitRates())
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

// Leaves the options unset, which is what main tests before it prints the error and exits with 2.
ParsedOptions refuse(const QString& error)
{
    return {std::nullopt, error};
}

}  // namespace

ParsedOptions parseOptions(const QStringList& arguments)
{
    LoteOptions o;
    bool stereoSet = false;
    bool monoSet = false;
    bool optionsEnded = false;
    bool listGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        // A lone "-" is kept as an input here and refused after the loop. The one in "--lista -"
        // does not reach this test, because takeValue has consumed it by then.
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
            o.inputs << arg;
            continue;
        }
        if (arg == u"--") {
            // From here on names that begin with a dash are inputs, not options.
            optionsEnded = true;
            continue;
        }
        QString value;
        bool inlineValue = false;
        if (arg.startsWith(u"--")) {
            // Splits at the first "=", so "--salida=a=b" gives "--salida" and "a=b". Short options
            // are not split: "-r=x" stays whole and ends up as an unknown option.
            const qsizetype eq = arg.indexOf(u'=');
            if (eq > 0) {
                value = arg.mid(eq + 1);
                arg = arg.left(eq);
                inlineValue = true;
            }
        }
        // Takes the text after "=" or else the next argument, moving i so that the loop does not
        // read it again. That argument is taken even when it looks like an option: in "--trabajos
        // --mono" the value is "--mono", which then fails as a number. "--salida=" counts as an
        // empty value, not a missing one.
        const auto takeValue = [&](QString& out) {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            out = arguments.at(++i);
            return true;
        };
        const auto noValue = [&] { return !inlineValue; };
        const auto missing = [&arg] { return refuse(QString::fromUtf8("falta el valor de %1").arg(arg)); };
        const auto unwanted = [&arg] { return refuse(QString::fromUtf8("%1 no lleva valor").arg(arg)); };

        // Parsing goes on after this, so a wrong option later in the line is still an error, and a
        // later --version replaces the action.
        if (arg == u"--ayuda" || arg == u"-h") {
            o.action = LoteOptions::Action::Help;
        } else if (arg == u"--version") {
            o.action = LoteOptions::Action::Version;
        } else if (arg == u"--tasa") {
            QString text;
            if (!takeValue(text))
                return missing();
            bool ok = false;
            const int kbps = text.toInt(&ok);
            if (!ok || !mp3encoder::bitRates().contains(qint16(kbps)))
                return refuse(
                    QString::fromUtf8("tasa no válida: «%1»; use una de estas (kbit/s): %2").arg(text, bitRateList()));
            o.settings.bitRate = qint16(kbps);
        } else if (arg == u"--mono" || arg == u"--estereo") {
            if (!noValue())
                return unwanted();
            (arg == u"--mono" ? monoSet : stereoSet) = true;
            // The setting remembers just the last of the two options, so monoSet and stereoSet are
            // needed to notice that both were given. Repeating the same one is harmless.
            o.settings.downMixOff = arg == u"--estereo";
        } else if (arg == u"--copyright" || arg == u"--original" || arg == u"--recursivo" || arg == u"-r"
                   || arg == u"--continuar" || arg == u"-0") {
            if (!noValue())
                return unwanted();
            if (arg == u"--copyright")
                o.settings.copyright = true;
            else if (arg == u"--original")
                o.settings.original = true;
            else if (arg == u"--continuar")
                o.resume = true;
            else if (arg == u"-0")
                o.nulSeparated = true;
            else
                o.recursive = true;
        } else if (arg == u"--salida") {
            if (!takeValue(o.outputRoot))
                return missing();
            // An empty root means that each MP3 goes beside its WAV, so "--salida=" would
            // otherwise drop the option without a word.
            if (o.outputRoot.isEmpty())
                return refuse(QString::fromUtf8("--salida necesita una carpeta"));
        } else if (arg == u"--lista") {
            if (!takeValue(o.listFile))
                return missing();
            // main takes an empty listFile to mean that no list was given, so an empty name must
            // not get through.
            if (o.listFile.isEmpty())
                return refuse(QString::fromUtf8("--lista necesita un archivo, o «-» para la entrada estándar"));
            listGiven = true;
        } else if (arg == u"--informe") {
            QString kind;
            if (!takeValue(kind))
                return missing();
            if (kind != u"json")
                return refuse(QString::fromUtf8("informe desconocido: «%1»; el único es «json»").arg(kind));
            o.json = true;
        } else if (arg == u"--trabajos") {
            QString text;
            if (!takeValue(text))
                return missing();
            bool ok = false;
            o.jobs = text.toInt(&ok);
            // Zero has to be refused too: LoteRun reads it as one instance per core, not as a
            // number asked for.
            if (!ok || o.jobs < 1 || o.jobs > 64)
                return refuse(QString::fromUtf8("--trabajos espera un número de 1 a 64, no «%1»").arg(text));
        } else {
            return refuse(QString::fromUtf8("opción desconocida: %1").arg(arg));
        }
    }
    // Help and version need no inputs, so they leave before the checks that only matter to a run.
    if (o.action != LoteOptions::Action::Run)
        return {o, {}};
    if (monoSet && stereoSet)
        return refuse(QString::fromUtf8("--mono y --estereo no pueden ir juntas"));
    if (o.nulSeparated && !listGiven)
        return refuse(QString::fromUtf8("-0 solo vale con --lista"));
    // A list is enough by itself, even if it turns out to be empty, since its names are not read
    // yet.
    if (o.inputs.isEmpty() && !listGiven)
        return refuse(QString::fromUtf8("no se indicó ningún archivo ni carpeta"));
    // Applies after "--" as well. A file really called "-" can be given as "./-".
    if (o.inputs.contains(QStringLiteral("-")))
        return refuse(QString::fromUtf8("«-» solo vale como --lista -"));
    return {o, {}};
}

// The exit codes promised here are produced in main and LoteRun, and the text must change with
// them. %1 takes the list of bit rates.
QString usageText()
{
    return QString::fromUtf8("Uso: travolen-lote [opciones] ARCHIVO|CARPETA...\n"
                             "Comprime archivos WAV a MP3 con las mismas comprobaciones que TRAVOLEN: cada MP3 se\n"
                             "decodifica entero antes de darlo por bueno y nunca reemplaza a otro archivo.\n"
                             "\n"
                             "Opciones:\n"
                             "  --tasa KBPS        tasa de bits en kbit/s: %1 (160 si no se indica)\n"
                             "  --mono             mezcla los canales en uno (Down Mix Activado; así empieza)\n"
                             "  --estereo          conserva los canales (Down Mix Desactivado)\n"
                             "  --copyright        marca los MP3 con derechos de copia\n"
                             "  --original         marca los MP3 como originales\n"
                             "  --salida CARPETA   guarda los MP3 bajo CARPETA, con el árbol de carpetas de los\n"
                             "                     archivos tal como se nombraron; sin ella, junto a cada WAV\n"
                             "  -r, --recursivo    incluye las subcarpetas de las carpetas nombradas\n"
                             "  --lista ARCHIVO    lee los nombres de ARCHIVO, uno por línea («-»: entrada estándar)\n"
                             "  -0                 los nombres de la lista terminan en NUL (find -print0)\n"
                             "  --continuar        omite los archivos cuyo MP3 ya existe, es más reciente y se\n"
                             "                     decodifica entero\n"
                             "  --informe json     escribe en la salida estándar una línea JSON por archivo\n"
                             "  --trabajos N       archivos a la vez (uno por núcleo si no se indica)\n"
                             "  -h, --ayuda        muestra esta ayuda\n"
                             "  --version          muestra la versión\n"
                             "\n"
                             "Estado de salida: 0 si se hicieron todos los MP3; 1 si alguno se rechazó, quedó\n"
                             "incompleto o no se hizo; 2 si las opciones no son válidas; 130 o 143 si se\n"
                             "interrumpió (SIGINT o SIGTERM).\n")
        .arg(bitRateList());
}

// TRAVOLEN_VERSION must be a string literal, because the compiler joins it to the text on either
// side.
QString versionText()
{
    return QStringLiteral("travolen-lote " TRAVOLEN_VERSION "\n");
}
