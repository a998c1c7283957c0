#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "platform/filelist.h"
#include "platform/flatbutton.h"
#include "platform/listlimit.h"
#include "ui_fmrencode.h"
#include "viewrows.h"

#include <QDropEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A file manager's drag as it reaches a widget: the URL list %-escaped, one URL a line.
QByteArray uriList(const QStringList& nativePaths)
{
    QByteArray list;
    for (const QString& path : nativePaths)
        list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    return list;
}

struct DragResult {
    bool entered = false;  // the pointer showed that the drag may land
    bool dropped = false;  // the drop was taken, as a copy
};

// Enter, move, drop, as Qt delivers a drag to the widget under the pointer. The file manager proposes a
// move (what a plain drag between folders would do); the target must answer with a copy.
DragResult dragAndDrop(QWidget* target, const QByteArray& uris)
{
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uris);
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    DragResult result;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &move);
    result.entered = enter.isAccepted() && move.isAccepted();
    if (!result.entered) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(target, &leave);
        return result;
    }
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &drop);
    result.dropped = drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    QCoreApplication::sendPostedEvents();  // the drop is handled once the file manager has its answer
    return result;
}

QStringList texts(const QListView* list)
{
    return rowTexts(list);
}

}  // namespace

class TestDrop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    // Names with blanks, accents and a per cent sign, an upper-case extension, a file the list does not
    // take, and a folder: its WAV files as the file list shows them (any case, hidden ones and
    // subfolders left out), in the file list's order.
    void queueDrop_takesWavFilesAndFoldersByTheTransferRules()
    {
        TestContext ctx;
        const QString music = QString::fromUtf8("C:\\MÚSICA DE PRUEBA");
        ctx.touch(music + QString::fromUtf8("\\Canción uno.wav"));
        ctx.touch(music + QStringLiteral("\\100% ruido.WAV"));
        ctx.touch(music + QStringLiteral("\\nota.mp3"));
        ctx.touch(QStringLiteral("C:\\otra carpeta\\b.wav"));
        ctx.touch(QStringLiteral("C:\\otra carpeta\\A.Wav"));
        ctx.touch(QStringLiteral("C:\\otra carpeta\\.oculto.wav"));
        ctx.touch(QStringLiteral("C:\\otra carpeta\\leame.txt"));
        ctx.touch(QStringLiteral("C:\\otra carpeta\\sub\\d.wav"));
        ctx.touch(QStringLiteral("C:\\raiz.wav"));
        fmrencode* w = ctx.windows->show<fmrencode>();

        const QByteArray uris = uriList(
            {ctx.native(music + QString::fromUtf8("\\Canción uno.wav")),
             ctx.native(music + QStringLiteral("\\100% ruido.WAV")), ctx.native(music + QStringLiteral("\\nota.mp3")),
             ctx.native(QStringLiteral("C:\\otra carpeta")), ctx.native(QStringLiteral("C:\\raiz.wav"))});
        for (const char* escaped : {"%20", "%25", "%C3%B3", "%C3%9A"})
            QVERIFY2(uris.contains(escaped), escaped);

        const DragResult result = dragAndDrop(w->form()->List1->viewport(), uris);
        QVERIFY(result.entered);
        QVERIFY(result.dropped);
        QCOMPARE(texts(w->form()->List1),
                 (QStringList{QString::fromUtf8("Canción uno.wav"), QStringLiteral("100% ruido.WAV"),
                              QStringLiteral("A.Wav"), QStringLiteral("b.wav"), QStringLiteral("raiz.wav")}));
        QCOMPARE(texts(w->form()->lstrutacompleta),
                 (QStringList{music + QString::fromUtf8("\\Canción uno.wav"),
                              music + QStringLiteral("\\100% ruido.WAV"), QStringLiteral("C:\\otra carpeta\\A.Wav"),
                              QStringLiteral("C:\\otra carpeta\\b.wav"), QStringLiteral("C:\\raiz.wav")}));
        QCOMPARE(ctx.dialogs.beeps, 0);
        QVERIFY(ctx.dialogs.messages.isEmpty());
    }

    // A file the transfer button queued already is refused with one beep, whichever way it came first.
    void queueDrop_refusesWhatIsQueuedWithABeep()
    {
        TestContext ctx;
        ctx.touch(QStringLiteral("C:\\canto.wav"));
        ctx.touch(QStringLiteral("C:\\coro.wav"));
        fmrencode* w = ctx.windows->show<fmrencode>();
        w->form()->File1->setCurrentRow(0);
        QCOMPARE(w->form()->File1->currentItem()->text(), QStringLiteral("canto.wav"));
        QTest::mouseClick(w->form()->cmspasarlista, Qt::LeftButton);
        QCOMPARE(texts(w->form()->lstrutacompleta), QStringList{QStringLiteral("C:\\canto.wav")});

        QVERIFY(dragAndDrop(w->form()->List1->viewport(), uriList({ctx.native(QStringLiteral("C:\\canto.wav")),
                                                                   ctx.native(QStringLiteral("C:\\coro.wav")),
                                                                   ctx.native(QStringLiteral("C:\\coro.wav"))}))
                    .dropped);
        QCOMPARE(texts(w->form()->lstrutacompleta),
                 (QStringList{QStringLiteral("C:\\canto.wav"), QStringLiteral("C:\\coro.wav")}));
        QCOMPARE(ctx.dialogs.beeps, 1);  // one drop, one beep, however many of its files were there already

        // And the other way round: dropped first, then the button, which beeps for each.
        w->form()->File1->selectAll();
        QTest::mouseClick(w->form()->cmspasarlista, Qt::LeftButton);
        QCOMPARE(ctx.dialogs.beeps, 3);
        QCOMPARE(rowCount(w->form()->List1), 2);
    }

    // A folder of more WAV files than the list holds, dropped on the list it filled: one beep, and the
    // one message about the limit, not a beep for each of its files.
    void queueDrop_aWholeFolderOnAFullListBeepsOnce()
    {
        TestContext ctx;
        const QString folder = ctx.drive(u'D');
        constexpr int Beyond = 50;
        for (int i = 0; i < MaxListEntries + Beyond; ++i)
            QFile(folder + QStringLiteral("/%1.wav").arg(i, 5, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
        fmrencode* w = ctx.windows->show<fmrencode>();
        QListView* list = w->form()->List1;

        QVERIFY(dragAndDrop(list->viewport(), uriList({folder})).dropped);
        QCOMPARE(rowCount(list), MaxListEntries);
        QCOMPARE(ctx.dialogs.beeps, 0);
        QCOMPARE(ctx.dialogs.messages.size(), 1);
        QCOMPARE(ctx.dialogs.messages.last().title, QString::fromUtf8("Lista de compresión llena"));

        QVERIFY(dragAndDrop(list->viewport(), uriList({folder})).dropped);
        QCOMPARE(rowCount(list), MaxListEntries);
        QCOMPARE(ctx.dialogs.beeps, 1);
        QCOMPARE(ctx.dialogs.messages.size(), 2);
        QCOMPARE(ctx.dialogs.calls.count(QStringLiteral("beep")), 1);
    }

    // A name whose bytes are not UTF-8 text cannot be held by the program: the drop says so, naming the
    // file as far as it can, and takes the rest. On the player's frame the player says it.
    void drop_aNameThatIsNotTextIsToldWhy()
    {
        TestContext ctx;
        ctx.touch(QStringLiteral("C:\\canto.wav"));
        const QByteArray folder = QFile::encodeName(ctx.drive(u'C'));
        for (const char* name : {"/caf\xe9.wav", "/m\xfasica.mp3"}) {
            const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const QByteArray folderUrl = QUrl::fromLocalFile(ctx.drive(u'C')).toEncoded();
        fmrencode* w = ctx.windows->show<fmrencode>();

        const DragResult result =
            dragAndDrop(w->form()->List1->viewport(),
                        folderUrl + "/caf%E9.wav\r\n" + uriList({ctx.native(QStringLiteral("C:\\canto.wav"))}));
        QVERIFY(result.entered);
        QVERIFY(result.dropped);
        QCOMPARE(texts(w->form()->lstrutacompleta), QStringList{QStringLiteral("C:\\canto.wav")});
        QCOMPARE(ctx.dialogs.messages.size(), 1);
        QCOMPARE(ctx.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
        QCOMPARE(ctx.dialogs.messages[0].title, QString::fromUtf8("Lista de compresión"));
        const QString prompt = ctx.dialogs.messages[0].prompt;
        QVERIFY2(prompt.startsWith(QString::fromUtf8("No se puede agregar a la lista de compresión:\n")),
                 qPrintable(prompt));
        QVERIFY2(prompt.contains(ctx.drive(u'C') + QString::fromUtf8("/caf\uFFFD.wav")), qPrintable(prompt));
        QVERIFY2(prompt.contains(QString::fromUtf8("no es texto UTF-8 válido")), qPrintable(prompt));
        QCOMPARE(ctx.dialogs.beeps, 0);

        ctx.player->calls.clear();
        QVERIFY(dragAndDrop(w->form()->Fra4, folderUrl + "/m%FAsica.mp3\r\n").dropped);
        QVERIFY(ctx.player->calls.isEmpty());
        QCOMPARE(ctx.dialogs.messages.size(), 2);
        QCOMPARE(ctx.dialogs.messages[1].title, QStringLiteral("Reproductor de audio"));
        QVERIFY(ctx.dialogs.messages[1].prompt.contains(QString::fromUtf8("no es texto UTF-8 válido")));
        QVERIFY(ctx.dialogs.messages[1].prompt.contains(QString::fromUtf8("m\uFFFDsica.mp3")));
    }

    // Outside every drive the program knows, a file gets the program's own message; what can be reached
    // still goes in.
    void queueDrop_fileNoDriveReachesIsNamedInAMessage()
    {
        TestContext ctx;
        ctx.touch(QStringLiteral("C:\\canto.wav"));
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QString::fromUtf8("fuera de las unidades ñ.wav"));
        QFile made(outside);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        fmrencode* w = ctx.windows->show<fmrencode>();

        QVERIFY(
            dragAndDrop(w->form()->List1->viewport(), uriList({outside, ctx.native(QStringLiteral("C:\\canto.wav"))}))
                .dropped);
        QCOMPARE(texts(w->form()->lstrutacompleta), QStringList{QStringLiteral("C:\\canto.wav")});
        QCOMPARE(ctx.dialogs.messages.size(), 1);
        QCOMPARE(ctx.dialogs.messages.first().icon, Dialogs::Icon::Exclamation);
        QVERIFY(ctx.dialogs.messages.first().prompt.contains(outside));
        QVERIFY(ctx.dialogs.messages.first().prompt.contains(
            QString::fromUtf8("El archivo no está en ninguna de las unidades del programa.")));
    }

    // The pointer says no before the drop: nothing the list takes, text instead of files, a window that is
    // compressing.
    void queueDrop_refusedWhereNothingWouldGoIn_data()
    {
        QTest::addColumn<QByteArray>("uris");
        QTest::addColumn<bool>("locked");
        QTest::newRow("only an MP3") << QByteArray("@nota.mp3") << false;
        QTest::newRow("a web page") << QByteArray("https://www.travolen.example/canto.wav\r\n") << false;
        QTest::newRow("a batch running") << QByteArray("@canto.wav") << true;
    }
    void queueDrop_refusedWhereNothingWouldGoIn()
    {
        QFETCH(QByteArray, uris);
        QFETCH(bool, locked);
        TestContext ctx;
        ctx.touch(QStringLiteral("C:\\canto.wav"));
        ctx.touch(QStringLiteral("C:\\nota.mp3"));
        fmrencode* w = ctx.windows->show<fmrencode>();
        if (uris.startsWith('@'))
            uris = uriList({ctx.native(QStringLiteral("C:\\") + QString::fromUtf8(uris.mid(1)))});
        if (locked)
            w->bloquear();
        const DragResult result = dragAndDrop(w->form()->List1->viewport(), uris);
        QVERIFY(!result.entered);
        QCOMPARE(rowCount(w->form()->List1), 0);
        QCOMPARE(ctx.dialogs.beeps, 0);
    }

    // On the player's frame a sound file plays at once; of several, the first the player takes. A file no
    // drive reaches gets the player's own message.
    void playerDrop_playsTheFirstSoundFile()
    {
        TestContext ctx;
        ctx.touch(QStringLiteral("C:\\leame.txt"));
        ctx.touch(QString::fromUtf8("C:\\Canciones viejas\\Añoranza 50%.MP3"));
        ctx.touch(QStringLiteral("C:\\fanfarria.mid"));
        fmrencode* w = ctx.windows->show<fmrencode>();

        QGroupBox* frame = w->form()->Fra4;
        ctx.player->calls.clear();  // what the window's load set up
        const DragResult result =
            dragAndDrop(frame, uriList({ctx.native(QStringLiteral("C:\\leame.txt")),
                                        ctx.native(QString::fromUtf8("C:\\Canciones viejas\\Añoranza 50%.MP3")),
                                        ctx.native(QStringLiteral("C:\\fanfarria.mid"))}));
        QVERIFY(result.dropped);
        QCOMPARE(ctx.player->calls,
                 (QStringList{QString::fromUtf8("setFileName C:\\Canciones viejas\\Añoranza 50%.MP3"),
                              QStringLiteral("play")}));
        QCOMPARE(rowCount(w->form()->List1), 0);  // played, not queued

        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("tono.wav"));
        QFile made(outside);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        ctx.player->calls.clear();
        QVERIFY(dragAndDrop(frame, uriList({outside})).dropped);
        QVERIFY(ctx.player->calls.isEmpty());
        QCOMPARE(ctx.dialogs.messages.size(), 1);
        QCOMPARE(ctx.dialogs.messages.first().title, QStringLiteral("Reproductor de audio"));
        QVERIFY(ctx.dialogs.messages.first().prompt.contains(outside));

        QVERIFY(!dragAndDrop(frame, uriList({ctx.native(QStringLiteral("C:\\leame.txt"))})).entered);
    }
};

QTEST_MAIN(TestDrop)
#include "tst_drop.moc"
