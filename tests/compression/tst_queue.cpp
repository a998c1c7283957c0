#include "app/fmrencode.h"
#include "compression/compressionqueue.h"
#include "encoder/wavlengthprober.h"
#include "fakes/fakes.h"
#include "platform/drivelist.h"
#include "platform/filelist.h"
#include "platform/flatbutton.h"
#include "platform/folderlist.h"
#include "ui_fmrencode.h"
#include "viewrows.h"
#include "wavwrite.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sndfile.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList texts(const QListView* list)
{
    return rowTexts(list);
}

void select(QListWidget* list, const QList<int>& rows)
{
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
}

void select(QListView* list, const QList<int>& rows)
{
    selectRows(list, rows);
}

bool writeSilence(const QString& path, int format, int channels, int rate, sf_count_t frames)
{
    return writeSoundFile(path, format, channels, rate, frames, [](sf_count_t, int) { return 0.0f; });
}

void press(FlatButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// A click, then the double-click event, as a person's double-click arrives.
void doubleClick(QListWidget* list, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, modifiers, at);
}

void doubleClick(QListView* list, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QPoint at = rowRect(list, row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, modifiers, at);
}

}  // namespace

class TestQueue : public QObject {
    Q_OBJECT

    // A main window built and loaded on a fresh drive map; files to list are made before the load.
    struct Fixture {
        explicit Fixture(const QStringList& files = {})
        {
            for (const QString& file : files)
                ctx.touch(file);
            window = ctx.windows->get<fmrencode>();
            ui = window->form();
            ui->centralwidget->window()->show();  // double-clicks need laid-out rows
        }
        void open(const QString& folder) { QVERIFY(ui->Dir1->setPath(folder)); }
        TestContext ctx;
        fmrencode* window = nullptr;
        Ui::fmrencode* ui = nullptr;
    };

private slots:
    // The load's move to C:\ brings the file list along: WAV names in any case, sorted without regard
    // to case, hidden files left out.
    void load_listsTheWavFilesOfC()
    {
        Fixture f({u"C:\\b.WAV"_s, u"C:\\A.wav"_s, u"C:\\c.mp3"_s, u"C:\\.oculto.wav"_s, u"C:\\MUSICA\\x.wav"_s});
        QCOMPARE(f.ui->Dir1->path(), QStringLiteral("C:\\"));
        QCOMPARE(f.ui->File1->path(), QStringLiteral("C:\\"));
        QCOMPARE(texts(f.ui->File1), QStringList({u"A.wav"_s, u"b.WAV"_s}));
        QCOMPARE(f.window->queue()->count(), 0);
    }

    // Five selected, two of them queued: three appended in file-list order, two beeps, selections kept.
    void add_refusesQueuedFilesWithOneBeepEach()
    {
        Fixture f({u"C:\\M\\1.wav"_s, u"C:\\M\\2.wav"_s, u"C:\\M\\3.wav"_s, u"C:\\M\\4.wav"_s, u"C:\\M\\5.wav"_s});
        f.open(u"C:\\M"_s);
        select(f.ui->File1, {1, 3});
        press(f.ui->cmspasarlista);
        QCOMPARE(f.ctx.dialogs.beeps, 0);
        select(f.ui->List1, {1});

        select(f.ui->File1, {4, 0, 1, 2, 3});
        press(f.ui->cmspasarlista);
        QCOMPARE(f.ctx.dialogs.beeps, 2);
        QCOMPARE(texts(f.ui->List1), QStringList({u"2.wav"_s, u"4.wav"_s, u"1.wav"_s, u"3.wav"_s, u"5.wav"_s}));
        QCOMPARE(texts(f.ui->lstrutacompleta), QStringList({u"C:\\M\\2.wav"_s, u"C:\\M\\4.wav"_s, u"C:\\M\\1.wav"_s,
                                                            u"C:\\M\\3.wav"_s, u"C:\\M\\5.wav"_s}));
        QCOMPARE(f.ui->File1->selectedNames().size(), 5);
        QCOMPARE(selectedRowCount(f.ui->List1), 1);
        QVERIFY(rowSelected(f.ui->List1, 1));

        // The same again by double-click: everything is queued, one beep per file.
        doubleClick(f.ui->File1, 0);  // the click selects only the row under it
        QCOMPARE(f.ctx.dialogs.beeps, 3);
        QCOMPARE(f.window->queue()->count(), 5);
        QVERIFY(f.ctx.dialogs.messages.isEmpty());
    }

    // Same name from two folders, and paths differing only in case, are different entries. Roots of A to J
    // take the name directly; other drives' roots get a second backslash.
    void add_comparesWholePathsExactly()
    {
        Fixture f({u"C:\\UNO\\canto.wav"_s, u"C:\\DOS\\canto.wav"_s, u"C:\\dos\\canto.wav"_s, u"C:\\canto.wav"_s,
                   QString::fromUtf8("C:\\UNO\\canción ñandú.v1.wav")});
        const QString kFolder = f.ctx.root.filePath(u"K"_s);
        QDir().mkpath(kFolder);
        QFile(kFolder + u"/canto.wav"_s).open(QIODevice::WriteOnly);
        f.ctx.setDrive(u'K', kFolder);

        for (const QString& folder : {u"C:\\UNO"_s, u"C:\\DOS"_s, u"C:\\dos"_s, u"C:\\"_s, u"K:\\"_s}) {
            f.open(folder);
            f.ui->File1->selectAll();
            press(f.ui->cmspasarlista);
        }
        QCOMPARE(f.ctx.dialogs.beeps, 0);
        QCOMPARE(texts(f.ui->List1), QStringList({QString::fromUtf8("canción ñandú.v1.wav"), u"canto.wav"_s,
                                                  u"canto.wav"_s, u"canto.wav"_s, u"canto.wav"_s, u"canto.wav"_s}));
        QCOMPARE(
            texts(f.ui->lstrutacompleta),
            QStringList({QString::fromUtf8("C:\\UNO\\canción ñandú.v1.wav"), u"C:\\UNO\\canto.wav"_s,
                         u"C:\\DOS\\canto.wav"_s, u"C:\\dos\\canto.wav"_s, u"C:\\canto.wav"_s, u"K:\\\\canto.wav"_s}));
    }

    void nothingSelected_changesNothingSilently()
    {
        Fixture f({u"C:\\a.wav"_s, u"C:\\b.wav"_s});
        press(f.ui->cmspasarlista);
        QCOMPARE(f.window->queue()->count(), 0);
        f.ui->File1->selectAll();
        press(f.ui->cmspasarlista);
        press(f.ui->cmsborrarlista);  // nothing selected in the queue list
        QCOMPARE(f.window->queue()->count(), 2);
        QCOMPARE(f.ctx.dialogs.beeps, 0);
        QVERIFY(f.ctx.dialogs.messages.isEmpty());
    }

    void remove_data()
    {
        QTest::addColumn<bool>("byDoubleClick");
        QTest::newRow("button") << false;
        QTest::newRow("double-click") << true;
    }
    // Removing entries 1 and 3 of five leaves 0, 2 and 4, each with its own full path; they can be added again.
    void remove()
    {
        QFETCH(bool, byDoubleClick);
        Fixture f({u"C:\\0.wav"_s, u"C:\\1.wav"_s, u"C:\\2.wav"_s, u"C:\\3.wav"_s, u"C:\\4.wav"_s});
        f.ui->File1->selectAll();
        press(f.ui->cmspasarlista);
        if (byDoubleClick) {
            // Entry 1 is selected; a control-double-click on entry 3 adds it to the selection and removes both.
            select(f.ui->List1, {1});
            doubleClick(f.ui->List1, 3, Qt::ControlModifier);
        } else {
            select(f.ui->List1, {1, 3});
            press(f.ui->cmsborrarlista);
        }
        QCOMPARE(texts(f.ui->List1), QStringList({u"0.wav"_s, u"2.wav"_s, u"4.wav"_s}));
        QCOMPARE(texts(f.ui->lstrutacompleta), QStringList({u"C:\\0.wav"_s, u"C:\\2.wav"_s, u"C:\\4.wav"_s}));

        f.ui->File1->selectAll();
        press(f.ui->cmspasarlista);
        QCOMPARE(f.ctx.dialogs.beeps, 3);
        QCOMPARE(texts(f.ui->lstrutacompleta),
                 QStringList({u"C:\\0.wav"_s, u"C:\\2.wav"_s, u"C:\\4.wav"_s, u"C:\\1.wav"_s, u"C:\\3.wav"_s}));
    }

    // The clear button (and the batch's end) empties List1, then lstrutacompleta; an empty queue stays empty.
    void clear_emptiesBothListsNameListFirst()
    {
        Fixture f({u"C:\\a.wav"_s, u"C:\\b.wav"_s});
        press(f.ui->btnborrartodo);
        QCOMPARE(f.window->queue()->count(), 0);
        QCOMPARE(f.ctx.dialogs.calls, QStringList());

        f.ui->File1->selectAll();
        press(f.ui->cmspasarlista);
        QStringList order;
        QObject watch;  // goes before the window does, taking the two connections with it
        connect(f.ui->List1->model(), &QAbstractItemModel::modelReset, &watch, [&] { order << u"List1"_s; });
        connect(f.ui->lstrutacompleta->model(), &QAbstractItemModel::modelReset, &watch,
                [&] { order << u"lstrutacompleta"_s; });
        press(f.ui->btnborrartodo);
        QCOMPARE(order, QStringList({u"List1"_s, u"lstrutacompleta"_s}));
        QCOMPARE(rowCount(f.ui->List1), 0);
        QCOMPARE(rowCount(f.ui->lstrutacompleta), 0);
        // Once emptied, the same files go in again.
        press(f.ui->cmspasarlista);
        QCOMPARE(f.window->queue()->count(), 2);
        QCOMPARE(f.ctx.dialogs.beeps, 0);
    }

    // Drive change opens the drive's root (or the folder last open on it) and the file list follows; a drive
    // that is not ready puts the drive list back on the folder's drive with no message, the folder and the
    // queue as they were.
    void driveChange_movesFolderOrReturnsSilently()
    {
        Fixture f({u"C:\\MUSICA\\a.wav"_s, u"D:\\d.wav"_s});
        f.ctx.setDrive(u'E', f.ctx.root.filePath(u"sin disco"_s));
        f.ui->Drive1->refresh();
        f.open(u"C:\\MUSICA"_s);
        f.ui->File1->selectAll();
        press(f.ui->cmspasarlista);

        const auto pick = [&](const QString& drive) {
            QVERIFY(f.ui->Drive1->findData(drive) >= 0);
            // Typing a drive's letter picks it, as a user does, without passing the drives between. Letters
            // typed close together make one search text, so each pick waits as a user's pause would.
            QTest::qWait(QApplication::keyboardInputInterval() + 50);
            QTest::keyClicks(f.ui->Drive1, drive.left(1));
        };
        pick(u"e:"_s);
        QCOMPARE(f.ui->Drive1->drive(), QStringLiteral("c:"));
        QCOMPARE(f.ui->Dir1->path(), QStringLiteral("C:\\MUSICA"));
        QCOMPARE(texts(f.ui->File1), QStringList({u"a.wav"_s}));
        QVERIFY(f.ctx.dialogs.calls.isEmpty());

        pick(u"d:"_s);
        QCOMPARE(f.ui->Dir1->path(), QStringLiteral("D:\\"));
        QCOMPARE(f.ui->File1->path(), QStringLiteral("D:\\"));
        QCOMPARE(texts(f.ui->File1), QStringList({u"d.wav"_s}));
        QCOMPARE(texts(f.ui->lstrutacompleta), QStringList({u"C:\\MUSICA\\a.wav"_s}));
        // Back on C: the folder list opens the folder it had open there.
        pick(u"c:"_s);
        QCOMPARE(f.ui->Dir1->path(), QStringLiteral("C:\\MUSICA"));
        QCOMPARE(texts(f.ui->File1), QStringList({u"a.wav"_s}));
    }

    // Highlighting a folder changes nothing; Enter or a double-click opens it and the file list follows.
    void folderList_opensOnlyOnEnterOrDoubleClick()
    {
        Fixture f({u"C:\\MUSICA\\ROCK\\r.wav"_s, u"C:\\MUSICA\\m.wav"_s, u"C:\\c.wav"_s});
        FolderList* dir = f.ui->Dir1;
        QSignalSpy changes(dir, &FolderList::pathChanged);
        const auto row = [dir](const QString& text) {
            const QList<QListWidgetItem*> found = dir->findItems(text, Qt::MatchExactly);
            return found.isEmpty() ? nullptr : found.first();
        };
        QVERIFY(row(u"MUSICA"_s));
        dir->setCurrentItem(row(u"MUSICA"_s));
        QCOMPARE(dir->path(), QStringLiteral("C:\\"));
        QTest::keyClick(dir, Qt::Key_Return);
        QCOMPARE(dir->path(), QStringLiteral("C:\\MUSICA"));
        QCOMPARE(texts(f.ui->File1), QStringList({u"m.wav"_s}));
        // The ancestors stay listed above the subfolders.
        QCOMPARE(texts(dir), QStringList({u"c:\\"_s, u"MUSICA"_s, u"ROCK"_s}));

        doubleClick(dir, dir->row(row(u"ROCK"_s)));
        QCOMPARE(dir->path(), QStringLiteral("C:\\MUSICA\\ROCK"));
        QCOMPARE(texts(f.ui->File1), QStringList({u"r.wav"_s}));
        doubleClick(dir, 0);
        QCOMPARE(dir->path(), QStringLiteral("C:\\"));
        QCOMPARE(changes.count(), 3);

        // Opening the folder already open, or one that is missing, reports nothing.
        QVERIFY(dir->setPath(u"c:"_s));
        QVERIFY(!dir->setPath(u"C:\\NADA"_s));
        QVERIFY(!dir->setPath(u"Z:\\"_s));
        QCOMPARE(changes.count(), 3);
        QCOMPARE(dir->path(), QStringLiteral("C:\\"));
    }

    void folderList_normalizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drive text") << "c:"
                                    << "C:\\";
        QTest::newRow("drive list text") << "d: [/media/x]"
                                         << "D:\\";
        QTest::newRow("lower root") << "c:\\"
                                    << "C:\\";
        QTest::newRow("trailing backslash") << "C:\\MUSICA\\"
                                            << "C:\\MUSICA";
        QTest::newRow("repeated separators") << "C:\\\\MUSICA\\\\ROCK"
                                             << "C:\\MUSICA\\ROCK";
        QTest::newRow("parent") << "C:\\MUSICA\\..\\OTRA"
                                << "C:\\OTRA";
        QTest::newRow("no drive") << "MUSICA"
                                  << "";
        QTest::newRow("drive relative") << "C:MUSICA"
                                        << "";
    }
    void folderList_normalizes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(FolderList::normalized(text), expected);
    }

    // Files pressed into the queue have their headers read in the background, as the WAV reader sees
    // them: rate, channels and frames of each variant; nothing for a file that is not audio. Taken out,
    // replaced and queued again, a file is read again.
    void add_readsEachFilesLengthInTheBackground()
    {
        TestContext ctx;
        struct Made {
            const char* path;
            int format;
            int channels;
            int rate;
            sf_count_t frames;
        };
        const Made made[] = {
            {"C:\\M\\a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3},
            {"C:\\M\\b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 12345},
            {"C:\\M\\c.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 6, 48000, 4800},
            {"C:\\M\\e.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 96000, 96000},
        };
        ctx.touch(u"C:\\M\\d.wav"_s, QByteArray("no es audio"));
        for (const Made& m : made)
            QVERIFY(writeSilence(ctx.native(QLatin1String(m.path)), m.format, m.channels, m.rate, m.frames));
        WavLengthProber prober([&ctx](const QString& path) { return ctx.native(path); });
        ctx.context.lengths = &prober;
        fmrencode* window = ctx.windows->get<fmrencode>();
        Ui::fmrencode* ui = window->form();
        QVERIFY(ui->Dir1->setPath(u"C:\\M"_s));
        QTest::keyClick(ui->File1, Qt::Key_A, Qt::ControlModifier);
        press(ui->cmspasarlista);
        QCOMPARE(window->queue()->count(), 5);

        // Read one at a time in queue order: once the last is known, so are the others.
        QTRY_VERIFY(prober.lookup(u"C:\\M\\e.wav"_s).has_value());
        for (const Made& m : made) {
            const std::optional<AudioLength> length = prober.lookup(QLatin1String(m.path));
            QVERIFY2(length.has_value(), m.path);
            QCOMPARE(length->frames, qint64(m.frames));
            QCOMPARE(length->sampleRate, m.rate);
            QCOMPARE(length->channels, m.channels);
        }
        QVERIFY(!prober.lookup(u"C:\\M\\d.wav"_s).has_value());

        select(ui->List1, {0});
        press(ui->cmsborrarlista);
        QVERIFY(writeSilence(ctx.native(u"C:\\M\\a.wav"_s), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 100));
        ui->File1->clearSelection();
        ui->File1->item(0)->setSelected(true);
        press(ui->cmspasarlista);
        QTRY_COMPARE(prober.lookup(u"C:\\M\\a.wav"_s).value_or(AudioLength{}).frames, qint64(100));
        QCOMPARE(prober.lookup(u"C:\\M\\a.wav"_s)->channels, 1);
    }

    // A folder of more names than a list holds shows the first 32,767 in the list's order.
    void fileList_holdsAtMostTheListLimit()
    {
        TestContext ctx;
        const QString folder = ctx.drive(u'D');
        for (int i = 0; i <= MaxListEntries; ++i)
            QFile(folder + QStringLiteral("/%1.wav").arg(i, 5, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
        FileList list;
        list.setFileSystem(ctx.files.get());
        list.setPattern(u"*.wav"_s);
        QVERIFY(list.setPath(u"D:\\"_s));
        QCOMPARE(list.count(), MaxListEntries);
        QCOMPARE(list.item(MaxListEntries - 1)->text(), QStringLiteral("32766.wav"));
        list.selectAll();
        QCOMPARE(list.selectedNames().size(), MaxListEntries);
    }

    // The logic of adding on plain lists: the limit lets nothing past it and counts what it kept out.
    void planAdd_stopsAtTheLimit()
    {
        const QSet<QString> queued{u"C:\\M\\b.wav"_s};
        const queue::AddPlan plan =
            queue::planAdd(queued, 2, u"C:\\M"_s, {u"a.wav"_s, u"b.wav"_s, u"c.wav"_s, u"d.wav"_s}, 4);
        QCOMPARE(plan.names, QStringList({u"a.wav"_s, u"c.wav"_s}));
        QCOMPARE(plan.fullPaths, QStringList({u"C:\\M\\a.wav"_s, u"C:\\M\\c.wav"_s}));
        QCOMPARE(plan.duplicates, 1);
        QCOMPARE(plan.overLimit, 1);

        // A name twice in one pass: the second meets the first (the same result as a scan of the list).
        const queue::AddPlan twice = queue::planAdd({}, 0, u"C:\\"_s, {u"x.wav"_s, u"x.wav"_s});
        QCOMPARE(twice.names, QStringList({u"x.wav"_s}));
        QCOMPARE(twice.duplicates, 1);
    }

    void removalRuns_fromTheLastDown()
    {
        using Runs = QList<QPair<int, int>>;
        QCOMPARE(queue::removalRuns({}), Runs());
        QCOMPARE(queue::removalRuns({3, 1}), Runs({{3, 1}, {1, 1}}));
        QCOMPARE(queue::removalRuns({0, 1, 2, 5, 7, 6, 2}), Runs({{5, 3}, {0, 3}}));
    }

    // At 32,767 entries the queue takes no more: the user is told once, duplicates still beep, lists stay paired.
    void queue_fullAtTheListLimit()
    {
        FakeDialogs dialogs;
        BatchQueue model;
        QListView names;
        QListView paths;
        CompressionQueue queue(&model, &names, &paths, &dialogs);
        QStringList many;
        for (int i = 0; i < MaxListEntries - 1; ++i)
            many << QStringLiteral("%1.wav").arg(i, 5, 10, QLatin1Char('0'));
        QCOMPARE(queue.add(u"C:\\M"_s, many), MaxListEntries - 1);
        QVERIFY(dialogs.messages.isEmpty());

        QCOMPARE(queue.add(u"C:\\N"_s, {u"a.wav"_s, u"00000.wav"_s, u"b.wav"_s, u"c.wav"_s}), 1);
        QCOMPARE(queue.count(), MaxListEntries);
        QCOMPARE(rowCount(&names), rowCount(&paths));
        QCOMPARE(queue.fullPath(MaxListEntries - 1), QStringLiteral("C:\\N\\a.wav"));
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
        QVERIFY(dialogs.messages[0].prompt.contains(u"32767"_s));
        QCOMPARE(dialogs.beeps, 0);

        QCOMPARE(queue.add(u"C:\\M"_s, {u"00001.wav"_s}), 0);  // already queued: a beep, no message
        QCOMPARE(dialogs.beeps, 1);
        QCOMPARE(dialogs.messages.size(), 1);

        selectRows(&names, {5});
        QCOMPARE(queue.removeSelected(), 1);
        QCOMPARE(queue.add(u"C:\\N"_s, {u"b.wav"_s}), 1);
        QCOMPARE(queue.count(), MaxListEntries);
        QCOMPARE(queue.name(MaxListEntries - 1), QStringLiteral("b.wav"));
        QVERIFY(!queue.contains(u"C:\\M\\00005.wav"_s));
    }
};

QTEST_MAIN(TestQueue)
#include "tst_queue.moc"
