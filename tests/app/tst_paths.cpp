/*
 * Pins down, character by character, how the encoder window's helpers build Windows-style paths:
 * joining folder and name, turning a folder into an output prefix, and deriving an MP3 path from a
 * sound file's. The first three tests are tables of plain text: each _data method fills the rows
 * and its partner runs once per row, with no window or disk. The last test asks the same questions
 * of a real window, changing its controls by mouse between calls. Its steps build on each other,
 * so their order matters.
 */
#include "app/fmrencode.h"
#include "app/mp3encoder_window.h"
#include "compression/compressionqueue.h"
#include "fakes/fakes.h"
#include "output/frmseldir.h"
#include "platform/flatbutton.h"
#include "platform/folderlist.h"
#include "ui_fmrencode.h"
#include "ui_frmseldir.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

using mp3encoder::unirruta;

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void unirruta_joins_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The twenty roots take the name directly.
        for (char letter = 'a'; letter <= 'j'; ++letter) {
            for (const QChar drive : {QChar::fromLatin1(letter), QChar::fromLatin1(letter).toUpper()}) {
                const QString root = QString(drive) + QStringLiteral(":\\");
                QTest::addRow("root %s", qPrintable(root)) << root << "canto.wav" << root + u"canto.wav"_s;
            }
        }
        QTest::newRow("folder") << "C:\\MUSICA"
                                << "canto.wav"
                                << "C:\\MUSICA\\canto.wav";
        QTest::newRow("K root is no root") << "K:\\"
                                           << "canto.wav"
                                           << "K:\\\\canto.wav";
        QTest::newRow("k root is no root") << "k:\\"
                                           << "canto.wav"
                                           << "k:\\\\canto.wav";
        QTest::newRow("trailing backslash doubles") << "C:\\MUSICA\\"
                                                    << "canto.wav"
                                                    << "C:\\MUSICA\\\\canto.wav";
        QTest::newRow("drive without backslash") << "C:"
                                                 << "canto.wav"
                                                 << "C:\\canto.wav";
        // A forward slash is neither translated nor taken for a separator, so the backslash is
        // still added after it.
        QTest::newRow("forward slash root") << "C:/"
                                            << "canto.wav"
                                            << "C:/\\canto.wav";
        QTest::newRow("empty folder") << ""
                                      << "canto.wav"
                                      << "\\canto.wav";
        // The root must match as a whole: one blank after it makes it an ordinary folder, and the
        // blank is not trimmed.
        QTest::newRow("root with a blank after") << "C:\\ "
                                                 << "canto.wav"
                                                 << "C:\\ \\canto.wav";
        QTest::newRow("name not examined") << "C:\\"
                                           << "\\x"
                                           << "C:\\\\x";
        QTest::newRow("accents, blanks, dots")
            << QString::fromUtf8("D:\\Música Ñandú") << QString::fromUtf8("canción de año.v1.2.wav")
            << QString::fromUtf8("D:\\Música Ñandú\\canción de año.v1.2.wav");
    }
    void unirruta_joins()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(unirruta(folder, name), expected);
        // Both other helpers must agree with unirruta on every row. The entry already in the list
        // shows that agregarruta appends and leaves what was there.
        QCOMPARE(mp3encoder::rutacompleta(folder, name), expected);
        QStringList paths{QStringLiteral("first")};
        mp3encoder::agregarruta(paths, folder, name);
        QCOMPARE(paths, QStringList({QStringLiteral("first"), expected}));
    }

    // The same root rule with no name to add: the result ends in a backslash, ready for a file
    // name. An empty folder gives a lone backslash.
    void dirsalida_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "C:\\TRAVOLEN MUSIC"
                                << "C:\\TRAVOLEN MUSIC\\";
        QTest::newRow("root") << "C:\\"
                              << "C:\\";
        QTest::newRow("lower root") << "j:\\"
                                    << "j:\\";
        QTest::newRow("K root") << "K:\\"
                                << "K:\\\\";
        QTest::newRow("empty") << ""
                               << "\\";
    }
    void dirsalida()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(mp3encoder::dirsalida(folder), expected);
    }

    // The last four characters are cut, whatever they are, and .mp3 is put in their place. Ticked,
    // the cut is made on the full path; unticked, on the name, which is then joined to the output
    // folder.
    void archivosalida_data()
    {
        QTest::addColumn<bool>("nextToSource");
        QTest::addColumn<QString>("fullPath");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outputFolder");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        const QString out = QStringLiteral("C:\\TRAVOLEN MUSIC");
        QTest::newRow("output folder") << false << "D:\\SONIDOS\\canto.wav"
                                       << "canto.wav" << out << true << "C:\\TRAVOLEN MUSIC\\canto.mp3";
        QTest::newRow("output root") << false << "D:\\SONIDOS\\canto.wav"
                                     << "canto.wav"
                                     << "C:\\" << true << "C:\\canto.mp3";
        QTest::newRow("next to source") << true << "D:\\SONIDOS\\canto.wav"
                                        << "canto.wav" << out << true << "D:\\SONIDOS\\canto.mp3";
        QTest::newRow("upper-case name") << false << "D:\\CANTO.WAV"
                                         << "CANTO.WAV" << out << true << "C:\\TRAVOLEN MUSIC\\CANTO.mp3";
        // Cutting four characters from a.wave leaves "a.", hence the two dots in a..mp3.
        QTest::newRow("longer extension") << false << "D:\\a.wave"
                                          << "a.wave" << out << true << "C:\\TRAVOLEN MUSIC\\a..mp3";
        // Exactly four characters is the shortest text accepted: nothing is left of the name and
        // the file is called .mp3. One character fewer gives no path at all.
        QTest::newRow("four characters") << false << "D:\\.wav"
                                         << ".wav" << out << true << "C:\\TRAVOLEN MUSIC\\.mp3";
        QTest::newRow("three characters") << false << "D:\\wav"
                                          << "wav" << out << false << "";
        QTest::newRow("empty name") << false << "D:\\x.wav"
                                    << "" << out << false << "";
        // Only the text to be cut counts: a short name does not matter when the switch is ticked.
        QTest::newRow("ticked, short name") << true << "D:\\x.wav"
                                            << "" << out << true << "D:\\x.mp3";
        QTest::newRow("ticked, short path") << true << "abc"
                                            << "canto.wav" << out << false << "";
        QTest::newRow("accents and dots") << false << "" << QString::fromUtf8("canción ñ.v2.wav") << out << true
                                          << QString::fromUtf8("C:\\TRAVOLEN MUSIC\\canción ñ.v2.mp3");
    }
    void archivosalida()
    {
        QFETCH(bool, nextToSource);
        QFETCH(QString, fullPath);
        QFETCH(QString, name);
        QFETCH(QString, outputFolder);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const std::optional<QString> result = mp3encoder::archivosalida(nextToSource, fullPath, name, outputFolder);
        // A row with ok false expects an empty optional, which must not be dereferenced, so the
        // text is compared only when a path is due.
        QCOMPARE(result.has_value(), ok);
        if (ok)
            QCOMPARE(*result, expected);
    }

    // The window form reads the switch, the output folder and the queue afresh at every call.
    void archivosalida_readsTheWindow()
    {
        TestContext ctx;
        ctx.setDrive(u'E', QDir(ctx.root.path()).filePath(QStringLiteral("e")));
        QVERIFY(QDir().mkpath(ctx.drive(u'E')));
        auto* window = ctx.windows->get<fmrencode>();
        Ui::fmrencode* ui = window->form();
        // Position 0 can be cut; position 1, with three characters, is there for the refusal near
        // the end.
        window->queue()->add(QStringLiteral("D:\\SONIDOS"), {QStringLiteral("canto.wav"), QStringLiteral("abc")});

        const auto at = [window](qint16 position) { return mp3encoder::archivosalida(*window, position); };
        using Path = std::optional<QString>;
        QCOMPARE(mp3encoder::dirsalida(*window), QStringLiteral("C:\\TRAVOLEN MUSIC\\"));
        QCOMPARE(at(0), Path(QStringLiteral("C:\\TRAVOLEN MUSIC\\canto.mp3")));
        // The output folder box takes no typing: the chooser's accept writes it.
        QTest::mouseClick(ui->btnseldir, Qt::LeftButton);
        frmseldir* chooser = ctx.windows->find<frmseldir>();
        QVERIFY(chooser && chooser->form()->Dir1->setPath(QStringLiteral("E:\\")));
        QTest::mouseClick(chooser->form()->cmdaceptar, Qt::LeftButton);
        QCOMPARE(at(0), Path(QStringLiteral("E:\\canto.mp3")));
        // A check box reacts over its mark and label, not over its whole width, so the click goes
        // near the left edge instead of the centre.
        const QPoint box(4, ui->chkdirectorio->height() / 2);
        QTest::mouseClick(ui->chkdirectorio, Qt::LeftButton, {}, box);
        QVERIFY(ui->chkdirectorio->isChecked());
        QCOMPARE(at(0), Path(QStringLiteral("D:\\SONIDOS\\canto.mp3")));
        // The switch has to be off again for the next check: ticked, the text to cut would be
        // D:\SONIDOS\abc, long enough to give D:\SONIDOS.mp3 instead of nothing.
        QTest::mouseClick(ui->chkdirectorio, Qt::LeftButton, {}, box);
        QVERIFY(!ui->chkdirectorio->isChecked());
        QCOMPARE(at(1), std::nullopt);  // "abc" is too short to cut
        QCOMPARE(at(2), std::nullopt);  // no such entry
        QCOMPARE(at(-1), std::nullopt);
    }
};

// The last test creates widgets and clicks on them, which needs the full QApplication this macro
// sets up; the guiless variant would not do.
QTEST_MAIN(TestPaths)
#include "tst_paths.moc"
