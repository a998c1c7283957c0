/*
 * Installs the built program into a temporary directory and checks the tree, desktop entry,
 * metainfo, icons and manual pages found there, then builds a Debian package and inspects that. Qt
 * Test calls initTestCase first, and it fills m_destdir and m_usr, which the tests of the
 * installed tree read. Outside tools are started through run(), whose merged output doubles as the
 * failure text of many checks. The package test works in a temporary directory of its own and does
 * not use the installed tree.
 */
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Ties the desktop files together: the entry, the metainfo and the icons carry it in their file
// names, and the Icon key and the launchable element must repeat it.
const QString AppId = QStringLiteral("example.travolen.Travolen");
// Feeds both the expected tree and the rows of pngIcons, so a size added here demands an installed
// PNG that also matches the SVG.
const QList<int> IconSizes = {16, 32, 48, 64, 128, 256};

struct Run {
    // Stays -1 when the program did not start and is set to -1 after a crash, so comparing with 0
    // catches both.
    int code = -1;
    QByteArray output;  // standard output and error together
};

// Blocks until the program ends or the wait runs out. An empty env leaves the child with the
// test's own environment.
Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    // Merging the channels lets callers search for diagnostics without knowing which stream a tool
    // writes them to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(10000)) {
        // A tool that is not installed ends here, and this text makes the failed check name it.
        result.output = program.toUtf8() + " did not start: " + process.errorString().toUtf8();
        return result;
    }
    process.waitForFinished(90000);
    result.output = process.readAll();
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// A reference rendering made here, independently of the build's icon tool.
QImage renderReference(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the margins around the artwork must be cleared
    // before painting.
    image.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(TRAVOLEN_ICON_SVG));
    QSizeF drawn = svg.defaultSize();
    // Fits the artwork into the square without distortion and then centres it. A 200x100 drawing
    // at size 64 becomes 64x32, and its rectangle runs from y = 16 to y = 48.
    drawn.scale(size, size, Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), drawn);
    target.moveCenter(QPointF(size / 2.0, size / 2.0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, target);
    // Painting has to be finished before the image is converted.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Returns the worst single channel difference over the whole image, alpha included: (10, 20, 30,
// 255) against (12, 20, 29, 255) gives 2. It walks a's dimensions, so b must be at least as large;
// pngIcons checks the installed size first.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// Returns the value of the first line that starts with the key and an equals sign, or a null
// string if there is none. A translated line such as "Name[es]=" does not match "Name". Groups are
// not told apart, so the earliest one in the file wins.
QString desktopValue(const QByteArray& entry, const QByteArray& key)
{
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return QString();
}

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_destdir.isValid());
        // Starts from the system environment because a set environment replaces the inherited one,
        // and DESTDIR alone would leave the child without PATH.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the absolute prefix: with /tmp/x and /usr the files land
        // in /tmp/x/usr/, the path m_usr holds.
        env.insert(QStringLiteral("DESTDIR"), m_destdir.path());
        const Run install = run(QStringLiteral(TRAVOLEN_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(TRAVOLEN_BINARY_DIR),
                                 QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                env);
        QVERIFY2(install.code == 0, install.output.constData());
        m_usr = m_destdir.path() + QStringLiteral("/usr/");
    }

    void tree_holdsExactlyTheProgramAndItsDesktopFiles()
    {
        // Paths are relative to /usr. The list is compared as a whole, so a newly installed file
        // must be added here.
        QStringList expected = {
            QStringLiteral("bin/travolen"),
            QStringLiteral("bin/travolen-clave"),
            QStringLiteral("bin/travolen-lote"),
            QStringLiteral("share/doc/travolen/copyright"),
            QStringLiteral("share/doc/travolen/changelog.gz"),
            QStringLiteral("share/man/man1/travolen-clave.1.gz"),
            QStringLiteral("share/man/man1/travolen-lote.1.gz"),
            QStringLiteral("share/applications/%1.desktop").arg(AppId),
            QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId),
            QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(AppId),
            QStringLiteral("share/man/man1/travolen.1.gz"),
        };
        for (int size : IconSizes)
            expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
        // Both lists are sorted because the directory iterator promises no order.
        expected.sort();

        // Nothing of the build's own (the core library, tests, benchmarks, the icon tool) may leak in.
        QStringList found;
        // The walk starts at the staging root rather than at /usr, so a file installed elsewhere
        // shows up as a path such as "../etc/x" and fails the comparison.
        QDirIterator it(m_destdir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(m_usr).relativeFilePath(it.next());
        found.sort();
        QCOMPARE(found, expected);

        // The comparison above covers names only, so the execute permission is checked apart.
        QVERIFY(QFileInfo(m_usr + QStringLiteral("bin/travolen")).isExecutable());
        QVERIFY(QFileInfo(m_usr + QStringLiteral("bin/travolen-clave")).isExecutable());
        QVERIFY(QFileInfo(m_usr + QStringLiteral("bin/travolen-lote")).isExecutable());
    }

    void desktopEntry_validatesAndOpensAudioFiles()
    {
        const QString path = m_usr + QStringLiteral("share/applications/%1.desktop").arg(AppId);
        const Run validate = run(QStringLiteral("desktop-file-validate"), {path});
        // The validator can print warnings or hints and still exit with 0, so its output must be
        // empty as well.
        QVERIFY2(validate.code == 0 && validate.output.trimmed().isEmpty(), validate.output.constData());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray entry = file.readAll();
        QCOMPARE(desktopValue(entry, "Exec"), QStringLiteral("travolen %F"));
        QCOMPARE(desktopValue(entry, "Icon"), AppId);
        QCOMPARE(desktopValue(entry, "Name"), QStringLiteral("TRAVOLEN"));
        // A MimeType list normally ends in a semicolon, which would otherwise yield an empty last
        // entry.
        const QStringList types = desktopValue(entry, "MimeType").split(u';', Qt::SkipEmptyParts);
        for (const char* type : {"audio/x-wav", "audio/mpeg", "audio/x-ms-wma", "audio/midi"})
            QVERIFY2(types.contains(QLatin1String(type)), type);
    }

    void metainfo_validatesAndNamesTheInstalledFiles()
    {
        const QString path = m_usr + QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId);
        // With --no-net the addresses in the file are not looked up, so the result does not depend
        // on a connection.
        const Run validate =
            run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
        QVERIFY2(validate.code == 0, validate.output.constData());
        // Looks for warning and error marks in the text too, so the check does not rest on the
        // exit code alone.
        QVERIFY2(!validate.output.contains("W:") && !validate.output.contains("E:"), validate.output.constData());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray info = file.readAll();
        QVERIFY(info.contains("<launchable type=\"desktop-id\">" + AppId.toUtf8() + ".desktop</launchable>"));
        QVERIFY(info.contains("<binary>travolen</binary>"));
        QVERIFY(info.contains("<screenshot type=\"default\">"));
        QVERIFY(info.contains("<project_license>GPL-3.0-or-later</project_license>"));
    }

    // Gives pngIcons one row per size, so a failure names its icon, such as "48px".
    void pngIcons_data()
    {
        QTest::addColumn<int>("size");
        for (int size : IconSizes)
            QTest::addRow("%dpx", size) << size;
    }

    void pngIcons()
    {
        QFETCH(int, size);
        const QString path = m_usr + QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
        QImage installed(path);
        // The image is null both when the file is absent and when it cannot be decoded.
        QVERIFY2(!installed.isNull(), qPrintable(path));
        QCOMPARE(installed.size(), QSize(size, size));
        QVERIFY(installed.hasAlphaChannel());
        const QImage reference = renderReference(size);
        // Guards the comparison itself: if the SVG failed to load, the reference would be fully
        // transparent and a blank icon would match it.
        QVERIFY(reference.pixel(size / 2, size / 2) != 0);  // the artwork covers the middle
        const int difference = largestChannelDifference(installed.convertToFormat(QImage::Format_ARGB32), reference);
        // Allows rounding differences of up to 2 levels out of 255 in a channel.
        QVERIFY2(difference <= 2, qPrintable(QStringLiteral("differs from the SVG by %1").arg(difference)));
    }

    void manPage_isSpanishSectionOne()
    {
        const QString page = m_usr + QStringLiteral("share/man/man1/travolen.1.gz");
        // The -c option writes the page to standard output, so the installed file stays compressed
        // and in place.
        const Run unpack = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), page});
        QCOMPARE(unpack.code, 0);
        QVERIFY(unpack.output.contains(".TH TRAVOLEN 1 "));
        for (const char* section : {".SH NOMBRE", ".SH SINOPSIS", ".SH DESCRIPCIÓN", ".SH OPCIONES", ".SH ENTORNO"})
            QVERIFY2(unpack.output.contains(section), section);
        // Every variable the program reads is explained (the sources name them in their getenv calls).
        const QByteArray environment = unpack.output.mid(unpack.output.indexOf(".SH ENTORNO"));
        // Each name must stand on a line of its own in bold from the ENTORNO heading onwards; a
        // mention earlier in the page does not count.
        for (const char* variable : {"TRAVOLEN_AUDIO_SINK", "TRAVOLEN_ENCODER_THREADS", "XDG_CONFIG_HOME", "HOME"})
            QVERIFY2(environment.contains(QByteArray(".B ") + variable + '\n'), variable);
        // The search runs on the roff source, where a literal hyphen is written as \-.
        QVERIFY(unpack.output.contains("travolen\\-clave \\-\\-guardar 1"));
    }

    // The console's page: every option and every exit status it has.
    void manPage_ofTheConsoleNamesItsOptionsAndExitStatuses()
    {
        const Run unpack = run(QStringLiteral("gzip"),
                               {QStringLiteral("-dc"), m_usr + QStringLiteral("share/man/man1/travolen-lote.1.gz")});
        QCOMPARE(unpack.code, 0);
        QVERIFY(unpack.output.contains(".TH TRAVOLEN-LOTE 1 "));
        // These are plain substring searches in the roff source, so they prove that a text occurs,
        // not where it stands.
        for (const char* text : {".SH NOMBRE",
                                 ".SH SINOPSIS",
                                 ".SH DESCRIPCIÓN",
                                 ".SH OPCIONES",
                                 ".SH ESTADO DE SALIDA",
                                 "\\-\\-tasa",
                                 "\\-\\-mono",
                                 "\\-\\-estereo",
                                 "\\-\\-copyright",
                                 "\\-\\-original",
                                 "\\-\\-salida",
                                 "\\-\\-recursivo",
                                 "\\-\\-lista",
                                 ".B \\-0",
                                 "\\-\\-continuar",
                                 "\\-\\-informe json",
                                 "\\-\\-trabajos",
                                 "\\-\\-ayuda",
                                 "\\-\\-version",
                                 "130",
                                 "143"})
            QVERIFY2(unpack.output.contains(text), text);
    }

    // The .deb a distribution could take: lintian finds no error and no warning, and the programs carry
    // Debian's hardening (a position-independent executable, relocations read-only and bound at start,
    // stack protector, fortified library calls).
    void package_passesLintianHardened()
    {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // The -B option sends the package to the temporary directory, so the search below finds
        // nothing left from another run.
        const Run pack = run(QStringLiteral(TRAVOLEN_CPACK),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path(),
                              QStringLiteral("--config"), QStringLiteral(TRAVOLEN_BINARY_DIR "/CPackConfig.cmake")});
        QVERIFY2(pack.code == 0, pack.output.constData());
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Exactly one package is required, which also makes first() below valid.
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        // A display limit of 0 prints every occurrence of a tag, so the failure text is complete.
        const Run lintian = run(QStringLiteral("lintian"),
                                {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), QStringLiteral("--info"),
                                 QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
        QVERIFY2(lintian.code == 0, lintian.output.constData());
        // Repeats the verdict line by line so that the failure shows the offending tag itself.
        for (const QByteArray& line : lintian.output.split('\n'))
            QVERIFY2(!line.startsWith("E:") && !line.startsWith("W:"), line.constData());

        // The skip comes after lintian, so builds without hardening still have their package
        // checked up to here.
        if (!TRAVOLEN_HARDENED)
            QSKIP("the sanitizer build leaves the distribution's hardening out");
        const QString unpacked = out.filePath(QStringLiteral("contenido"));
        // Extracts the files without installing the package, so what is examined is what the
        // package would deliver.
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked}).code, 0);
        for (const char* program : {"travolen", "travolen-clave", "travolen-lote"}) {
            const QString binary = unpacked + QStringLiteral("/usr/bin/") + QLatin1String(program);
            // The -W option keeps readelf from breaking long lines, which could split the texts
            // searched for.
            const Run dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), binary});
            // Bound at start: "(FLAGS) BIND_NOW", and "NOW" among the extra flags with "PIE".
            QVERIFY2(dynamic.output.contains("BIND_NOW"), program);
            QVERIFY2(dynamic.output.contains("Flags: NOW PIE"), program);
            const Run headers = run(QStringLiteral("readelf"), {QStringLiteral("-l"), QStringLiteral("-W"), binary});
            QVERIFY2(headers.output.contains("GNU_RELRO"), program);
            QVERIFY2(headers.output.contains("DYN (Position-Independent Executable file)"), program);
            // Code built with the stack protector refers to __stack_chk_fail from the C library,
            // so it appears among the dynamic symbols.
            const Run symbols =
                run(QStringLiteral("readelf"), {QStringLiteral("--dyn-syms"), QStringLiteral("-W"), binary});
            QVERIFY2(symbols.output.contains("__stack_chk_fail"), program);
            // A fortified call, e.g. __memcpy_chk. The console program, built with the same flags, makes
            // no call whose size the compiler cannot check on its own, so it has none to show.
            if (QLatin1String(program) != QLatin1String("travolen-lote"))
                QVERIFY2(symbols.output.contains("_chk@"), program);
        }
    }

private:
    // Holds the staged tree for as long as the test object lives and removes it on destruction.
    QTemporaryDir m_destdir;
    // Ends in a slash, so relative paths are appended to it directly.
    QString m_usr;
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
