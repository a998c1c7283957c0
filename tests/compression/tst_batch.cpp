#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/batchrules.h"
#include "compression/compressionqueue.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "platform/dialogs.h"
#include "platform/flatbutton.h"
#include "ui_fmrencode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

namespace {

struct Batch {
    TestContext ctx;
    fmrencode* w = nullptr;
    Ui::fmrencode* ui = nullptr;
    FakeTimer* t1 = nullptr;
    FakeTimer* t2 = nullptr;
    int loadCalls = 0;

    explicit Batch(const QStringList& names = {})
    {
        w = ctx.windows->show<fmrencode>();
        ui = w->form();
        t1 = static_cast<FakeTimer*>(w->Timer1());
        t2 = static_cast<FakeTimer*>(w->Timer2());
        loadCalls = ctx.encoder->calls.size();
        for (const QString& n : names)
            ctx.touch(QStringLiteral("C:\\M\\") + n);
        if (!names.isEmpty())
            w->queue()->add(QStringLiteral("C:\\M"), names);
    }
    QStringList callsSinceLoad() const { return ctx.encoder->calls.mid(loadCalls); }
    void press(FlatButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Ticks the ticker until it hands over; returns the progress values it showed.
    QList<int> tickToHandOver(int limit = 1000)
    {
        QList<int> shown;
        while (t1->ticking() && limit-- > 0) {
            t1->fire();
            shown << ui->ProgressBar1->value();
        }
        return shown;
    }
    bool locked() const
    {
        return !ui->fra1->isEnabled() && !ui->Fra2->isEnabled() && !ui->Fra4->isEnabled()
            && !ui->cmdencode->isEnabled() && !ui->mnuarchivo->isEnabled() && !ui->mnuayuda->isEnabled()
            && ui->Fra5->isEnabled() && ui->Fra7->isEnabled() && ui->cmdstop->isEnabled();
    }
};

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void tickInterval_roundsHalfToEvenAndNeverStalls_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("interval");
        QTest::newRow("30") << 30 << 2;
        QTest::newRow("50") << 50 << 2;
        QTest::newRow("60") << 60 << 3;
        QTest::newRow("70") << 70 << 4;
        QTest::newRow("11") << 11 << 1;
        QTest::newRow("10 would be 0") << 10 << 1;
        QTest::newRow("negative") << -1 << 1;
        QTest::newRow("huge") << 2000000000 << 65535;
    }
    void tickInterval_roundsHalfToEvenAndNeverStalls()
    {
        QFETCH(int, status);
        QFETCH(int, interval);
        QCOMPARE(batch::tickInterval(status), interval);
    }

    void narrowing_keepsTheSignAndTheCounterStops()
    {
        QCOMPARE(batch::narrowStatus(70000), qint16(32767));
        QCOMPARE(batch::narrowStatus(-70000), qint16(-32768));
        QCOMPARE(batch::narrowStatus(-1), qint16(-1));
        QCOMPARE(batch::nextCount(32767), qint16(32767));
        QCOMPARE(batch::nextCount(4), qint16(5));
    }

    void start_callsTheEncoderInOrder()
    {
        Batch b({QStringLiteral("canto.wav")});
        b.ctx.encoder->startStatus = 60;
        b.press(b.ui->cmdencode);
        QCOMPARE(b.callsSinceLoad(),
                 (QStringList{QStringLiteral("setBitRate 160"), QStringLiteral("setCopyright false"), QStringLiteral("setDownMixOff false"),
                              QStringLiteral("setOriginal false"),
                              QStringLiteral("setFiles C:\\M\\canto.wav|C:\\TRAVOLEN MUSIC\\canto.mp3"), QStringLiteral("start"),
                              QStringLiteral("status"), QStringLiteral("status"), QStringLiteral("status")}));
        QCOMPARE(b.t1->interval(), 3);
        QVERIFY(b.t1->ticking());
        QCOMPARE(b.ui->ProgressBar1->minimum(), 0);
        QCOMPARE(b.ui->ProgressBar1->maximum(), 60);
        QCOMPARE(b.w->max, 60.0f);
        QCOMPARE(b.ui->cmdarchivoactual->text(), QStringLiteral("Comprimiendo Archivo De: C:\\M\\canto.wav"));
        QCOMPARE(b.ui->lblarchivosalida->text(), QStringLiteral("Archivo De Salida: C:\\TRAVOLEN MUSIC\\canto.mp3"));
        QCOMPARE(b.ui->cmdarchivoactual->frameShape(), QFrame::Box);
        QCOMPARE(b.ui->lblarchivosalida->frameShape(), QFrame::Box);
        QVERIFY(b.locked());
        QVERIFY(b.ctx.player->calls.contains(QStringLiteral("stop")));
    }

    void ticker_progressHoldsAtMaxThenHandsOver()
    {
        Batch b({QStringLiteral("a.wav")});
        b.ctx.encoder->startStatus = 3;
        b.ctx.encoder->script = {0, 0, 0, 0, 0, 0, -1};
        b.press(b.ui->cmdencode);
        QList<int> shown;
        for (int i = 0; i < 6; ++i) {
            b.t1->fire();
            shown << b.ui->ProgressBar1->value();
        }
        QCOMPARE(shown, (QList<int>{1, 2, 3, 3, 3, 3}));
        QCOMPARE(b.w->contcuad, qint16(4));
        b.t1->fire();
        QCOMPARE(b.ui->ProgressBar1->value(), 3);
        QVERIFY(!b.t1->enabled());
        QVERIFY(b.t2->ticking());
        QCOMPARE(b.t2->interval(), 100);
    }

    void ticker_zeroMaximumShowsZero()
    {
        Batch b({QStringLiteral("a.wav")});
        b.ctx.encoder->startStatus = 0;
        b.ctx.encoder->script = {0, 0, 0, -1};
        b.press(b.ui->cmdencode);
        QVERIFY(b.t1->ticking());  // an interval of 0 would have stalled the batch
        QCOMPARE(b.tickToHandOver(), (QList<int>{0, 0, 0, 0}));
    }

    void ticker_failedAtOnceHandsOverOnFirstTick()
    {
        Batch b({QStringLiteral("a.wav")});
        b.ctx.encoder->startStatus = -1;
        b.press(b.ui->cmdencode);
        QVERIFY(b.t1->ticking());
        b.t1->fire();
        QVERIFY(b.t2->ticking());
        QCOMPARE(b.ui->ProgressBar1->value(), 0);
    }

    void start_emptyQueueTellsAndUnlocks()
    {
        Batch b;
        b.ctx.dialogs.onMessage = [&b](const FakeDialogs::Message&) { QVERIFY(b.locked()); };
        b.press(b.ui->cmdencode);
        QCOMPARE(b.ctx.dialogs.messages.size(), 1);
        QCOMPARE(b.ctx.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
        QCOMPARE(b.ctx.dialogs.messages[0].prompt, QStringLiteral("No existe ningun archivo en la lista a comprimir"));
        QCOMPARE(b.ctx.dialogs.messages[0].title, QStringLiteral("No existen archivos a comprimir"));
        QVERIFY(b.ui->fra1->isEnabled() && b.ui->cmdencode->isEnabled() && b.ui->mnuarchivo->isEnabled());
        QVERIFY(b.callsSinceLoad().isEmpty());
        QVERIFY(b.ctx.player->calls.isEmpty());
        QCOMPARE(b.w->max, 0.0f);
        QVERIFY(!b.t1->ticking());
    }

    void batch_threeEntriesRunToTheNotice()
    {
        Batch b({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")});
        for (int step = 0; step < 4; ++step)  // from "160 Kbit/s" down to "320 Kbit/s"
            QTest::keyClick(b.ui->cmbbitrate, Qt::Key_Down);
        QCOMPARE(b.w->bitrate, qint16(11));
        const qint16 positions[] = {b.w->bitrate, b.w->derechos, b.w->modo, b.w->original};
        QStringList modalWhenUnlocked;
        b.ctx.dialogs.onModal = [&](QWidget* notice) {
            modalWhenUnlocked << QString::number(b.ui->fra1->isEnabled());
            QVERIFY(b.ctx.dialogs.beeps == 1);
            QTest::mouseClick(static_cast<frmcompterm*>(notice)->cmdaceptar, Qt::LeftButton);
        };
        b.ctx.encoder->startStatus = 40;
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < 3; ++entry) {
            QVERIFY(b.locked());
            QCOMPARE(b.w->contador, qint16(entry));
            b.ctx.encoder->script = {0, -1};
            b.tickToHandOver();
            QVERIFY(b.t2->fire());
            if (entry < 2) {
                QCOMPARE(b.w->contcuad, qint16(1));
                QVERIFY(!b.t2->enabled());
                QVERIFY(b.t1->ticking());
            }
        }
        QCOMPARE(b.ctx.encoder->inputs,
                 (QStringList{QStringLiteral("C:\\M\\a.wav"), QStringLiteral("C:\\M\\b.wav"),
                              QStringLiteral("C:\\M\\c.wav")}));
        QVERIFY(b.callsSinceLoad().count(QStringLiteral("setBitRate 320")) == 3);
        QCOMPARE(b.ui->List1->count(), 0);
        QCOMPARE(b.ui->lstrutacompleta->count(), 0);
        QCOMPARE(b.ui->cmdarchivoactual->text(), QString());
        QCOMPARE(b.ui->lblarchivosalida->text(), QString());
        QCOMPARE(b.ui->cmdarchivoactual->frameShape(), QFrame::NoFrame);
        QCOMPARE(b.ui->lblarchivosalida->frameShape(), QFrame::NoFrame);
        QCOMPARE(b.w->contador, qint16(0));
        QCOMPARE(b.ctx.dialogs.beeps, 1);
        QCOMPARE(modalWhenUnlocked, QStringList{QStringLiteral("1")});
        QVERIFY(b.ctx.dialogs.messages.isEmpty());
        QVERIFY(!b.t1->ticking() && !b.t2->ticking());
        const qint16 after[] = {b.w->bitrate, b.w->derechos, b.w->modo, b.w->original};
        QVERIFY(std::equal(std::begin(positions), std::end(positions), std::begin(after)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!b.ctx.windows->find<frmcompterm>());

        // A second, shorter batch starts again from its first entry.
        b.ctx.touch(QStringLiteral("C:\\M\\d.wav"));
        b.w->queue()->add(QStringLiteral("C:\\M"), {QStringLiteral("d.wav")});
        b.press(b.ui->cmdencode);
        QCOMPARE(b.ctx.encoder->inputs.last(), QStringLiteral("C:\\M\\d.wav"));
    }

    void stop_abandonsOnlyTheCurrentFile()
    {
        Batch b({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")});
        b.ctx.encoder->startStatus = 40;
        b.ctx.encoder->script = {0, -1};
        b.press(b.ui->cmdencode);
        b.tickToHandOver();
        b.t2->fire();
        // Entry 1 is being compressed: stop it.
        b.t1->fire();
        b.press(b.ui->cmdstop);
        QCOMPARE(b.ui->ProgressBar1->value(), 0);
        QVERIFY(b.t1->ticking());
        QVERIFY(b.locked());
        b.tickToHandOver();
        b.t2->fire();
        QCOMPARE(b.ctx.encoder->inputs.last(), QStringLiteral("C:\\M\\c.wav"));
        b.ctx.encoder->script = {-1};
        b.press(b.ui->cmdstop);  // the last entry: the batch still ends with its notice
        b.tickToHandOver();
        b.t2->fire();
        QCOMPARE(b.ctx.dialogs.calls.filter(QStringLiteral("modal:")).size(), 1);
        // The notice alone would hide which files have no MP3: the stopped ones are named before it.
        QCOMPARE(b.ctx.dialogs.messages.size(), 1);
        const QString prompt = b.ctx.dialogs.messages[0].prompt;
        QVERIFY2(prompt.contains(QStringLiteral("C:\\M\\b.wav: detenido por el usuario")), qPrintable(prompt));
        QVERIFY(!prompt.contains(QStringLiteral("a.wav")));
        QVERIFY(b.ctx.dialogs.calls.indexOf(QStringLiteral("message:Archivos con problemas"))
                < b.ctx.dialogs.calls.indexOf(QStringLiteral("modal:frmcompterm")));
    }

    void sameOutput_laterEntryTakesAFreeName_data()
    {
        QTest::addColumn<bool>("nextToSource");
        QTest::addColumn<QStringList>("sources");  // full program paths, queued in this order
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("same name from two folders")
            << false
            << QStringList{QStringLiteral("C:\\A\\canto.wav"), QStringLiteral("C:\\B\\canto.wav"),
                           QStringLiteral("C:\\C\\canto.wav")}
            << QStringList{QStringLiteral("C:\\TRAVOLEN MUSIC\\canto.mp3"),
                           QStringLiteral("C:\\TRAVOLEN MUSIC\\canto (2).mp3"),
                           QStringLiteral("C:\\TRAVOLEN MUSIC\\canto (3).mp3")};
        QTest::newRow("x.wav and x.WAV next to their source")
            << true << QStringList{QStringLiteral("C:\\A\\x.wav"), QStringLiteral("C:\\A\\x.WAV")}
            << QStringList{QStringLiteral("C:\\A\\x.mp3"), QStringLiteral("C:\\A\\x (2).mp3")};
        QTest::newRow("names differing in letter case only")
            << false << QStringList{QStringLiteral("C:\\A\\Canto.wav"), QStringLiteral("C:\\B\\CANTO.wav")}
            << QStringList{QStringLiteral("C:\\TRAVOLEN MUSIC\\Canto.mp3"),
                           QStringLiteral("C:\\TRAVOLEN MUSIC\\CANTO (2).mp3")};
    }

    void sameOutput_laterEntryTakesAFreeName()
    {
        QFETCH(bool, nextToSource);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, outputs);
        Batch b;
        b.ui->chkdirectorio->setChecked(nextToSource);
        for (const QString& source : sources) {
            const qsizetype cut = source.lastIndexOf(u'\\');
            b.ctx.touch(source);
            QCOMPARE(b.w->queue()->add(source.left(cut), {source.mid(cut + 1)}), 1);
        }
        QStringList shown;
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < sources.size(); ++entry) {
            shown << b.ui->lblarchivosalida->text();
            b.ctx.encoder->script = {-1};
            b.tickToHandOver();
            b.t2->fire();
        }
        QCOMPARE(b.ctx.encoder->outputs, outputs);
        QCOMPARE(shown.last(), QStringLiteral("Archivo De Salida: ") + outputs.last());
        QCOMPARE(b.ctx.dialogs.messages.size(), 1);
        const QString prompt = b.ctx.dialogs.messages[0].prompt;
        for (int i = 1; i < sources.size(); ++i)
            QVERIFY2(prompt.contains(sources[i] + QStringLiteral(": ")) && prompt.contains(outputs[i]),
                     qPrintable(prompt));
        QVERIFY(!prompt.contains(sources[0] + QStringLiteral(": ")));

        // The next batch gives the names out afresh: the same queue maps to the same files again.
        b.ctx.encoder->outputs.clear();
        for (const QString& source : sources) {
            const qsizetype cut = source.lastIndexOf(u'\\');
            b.w->queue()->add(source.left(cut), {source.mid(cut + 1)});
        }
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < sources.size(); ++entry) {
            b.ctx.encoder->script = {-1};
            b.tickToHandOver();
            b.t2->fire();
        }
        QCOMPARE(b.ctx.encoder->outputs, outputs);
    }

    void claimedNames_data()
    {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("given");
        QTest::newRow("no extension")
            << QStringList{QStringLiteral("C:\\M\\x"), QStringLiteral("C:\\M\\X")}
            << QStringList{QStringLiteral("C:\\M\\x"), QStringLiteral("C:\\M\\X (2)")};
        QTest::newRow("dot in a folder name only")
            << QStringList{QStringLiteral("C:\\v.1\\x"), QStringLiteral("C:\\v.1\\x")}
            << QStringList{QStringLiteral("C:\\v.1\\x"), QStringLiteral("C:\\v.1\\x (2)")};
        QTest::newRow("a free name that is taken by a later natural one")
            << QStringList{QStringLiteral("C:\\a.mp3"), QStringLiteral("C:\\a.mp3"), QStringLiteral("C:\\a (2).mp3")}
            << QStringList{QStringLiteral("C:\\a.mp3"), QStringLiteral("C:\\a (2).mp3"),
                           QStringLiteral("C:\\a (2) (2).mp3")};
        QTest::newRow("accented letters in both cases")
            << QStringList{QString::fromUtf8("C:\\Ñandú.mp3"), QString::fromUtf8("C:\\ñANDÚ.mp3")}
            << QStringList{QString::fromUtf8("C:\\Ñandú.mp3"), QString::fromUtf8("C:\\ñANDÚ (2).mp3")};
    }

    void claimedNames()
    {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, given);
        batch::OutputNames names;
        QStringList got;
        for (const QString& w : wanted)
            got << names.claim(w);
        QCOMPARE(got, given);
    }

    void enterOnTheReport_leavesTheNoticeUp()
    {
        // Real message box and real modal notice: the Enter that closes the report is released over
        // the notice, whose button must wait for a press of its own.
        Batch b({QStringLiteral("a.wav")});
        QtDialogs real;
        b.ctx.context.dialogs = &real;
        b.ctx.encoder->outcomes[QStringLiteral("C:\\M\\a.wav")] = {EncodeOutcome::Kind::Failed,
                                                                   QStringLiteral("El archivo no contiene audio")};
        b.press(b.ui->cmdencode);
        b.ctx.encoder->script = {-1};
        b.tickToHandOver();

        QStringList steps;
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && steps.isEmpty()) {
                steps << QStringLiteral("report");
                QTest::keyPress(box, Qt::Key_Return);
                return;
            }
            auto* notice = qobject_cast<frmcompterm*>(modal);
            if (!notice || !notice->isVisible())
                return;
            if (steps.size() == 1) {
                QWidget* target = notice->focusWidget() ? notice->focusWidget() : notice->cmdaceptar;
                QTest::keyRelease(target, Qt::Key_Return);
                steps << (notice->isVisible() ? QStringLiteral("notice up") : QStringLiteral("notice gone"));
            } else if (steps.size() == 2) {
                steps << QStringLiteral("button");
                QTest::mouseClick(notice->cmdaceptar, Qt::LeftButton);
            }
        });
        user.start();
        QVERIFY(b.t2->fire());  // returns once the notice is closed
        user.stop();
        QCOMPARE(steps, (QStringList{QStringLiteral("report"), QStringLiteral("notice up"), QStringLiteral("button")}));
        b.ctx.context.dialogs = &b.ctx.dialogs;
    }

    void cleanedSamples_areNamedInTheReport()
    {
        Batch b({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
        const QString remark = QString::fromUtf8("se comprimió, pero 3 muestras no válidas o fuera de rango se cambiaron");
        b.ctx.encoder->outcomes[QStringLiteral("C:\\M\\b.wav")] = {EncodeOutcome::Kind::Compressed, remark};
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < 2; ++entry) {
            b.ctx.encoder->script = {-1};
            b.tickToHandOver();
            b.t2->fire();
        }
        QCOMPARE(b.ctx.dialogs.messages.size(), 1);
        QVERIFY(b.ctx.dialogs.messages[0].prompt.contains(QStringLiteral("C:\\M\\b.wav: ") + remark));
        QVERIFY(!b.ctx.dialogs.messages[0].prompt.contains(QStringLiteral("a.wav")));
    }

    // Forty files that need attention, of every kind: each is named, those with no MP3 or a short
    // one first, and the real message shows them in a list the user scrolls, closed with Enter.
    void longReport_namesEveryFileInAScrollingList()
    {
        QStringList names;
        for (int i = 0; i < 40; ++i)
            names << QStringLiteral("f%1.wav").arg(i, 2, 10, QLatin1Char('0'));
        Batch b(names);
        QtDialogs real;
        b.ctx.context.dialogs = &real;
        const QString remark = QString::fromUtf8("se comprimió, pero 3 muestras no válidas o fuera de rango se cambiaron");
        for (int i = 0; i < 40; ++i) {
            const QString path = QStringLiteral("C:\\M\\") + names[i];
            switch (i % 4) {
            case 0: b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Compressed, remark}; break;
            case 1: b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Failed, QStringLiteral("El archivo no contiene audio")}; break;
            case 2: b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Incomplete, QString()}; break;
            default: b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Compressed, QString()}; break;
            }
        }
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < 39; ++entry) {
            b.ctx.encoder->script = {-1};
            b.tickToHandOver();
            b.t2->fire();
        }
        b.ctx.encoder->script = {-1};
        b.tickToHandOver();

        QString listed;
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* list = modal->findChild<QPlainTextEdit*>(QStringLiteral("lstmensaje")); list && listed.isEmpty()) {
                listed = list->toPlainText();
                QVERIFY(list->verticalScrollBar()->maximum() > 0);
                QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Return);
            } else if (auto* notice = qobject_cast<frmcompterm*>(modal); notice && notice->isVisible()) {
                QTest::mouseClick(notice->cmdaceptar, Qt::LeftButton);
            }
        });
        user.start();
        QVERIFY(b.t2->fire());
        user.stop();
        b.ctx.context.dialogs = &b.ctx.dialogs;

        const QStringList lines = listed.split(u'\n');
        QCOMPARE(lines.size(), 30);
        for (int i = 0; i < 40; ++i) {
            if (i % 4 != 3)
                QVERIFY2(listed.contains(QStringLiteral("C:\\M\\") + names[i] + u':'), qPrintable(names[i]));
        }
        // Ten refused, then ten incomplete, then the ten remarks.
        for (int i = 0; i < 30; ++i) {
            const int kind = i < 10 ? 1 : i < 20 ? 2 : 0;
            QVERIFY2(lines[i].startsWith(QStringLiteral("C:\\M\\f")), qPrintable(lines[i]));
            QCOMPARE(lines[i].mid(6, 2).toInt() % 4, kind);
        }
    }

    void stop_whileIdleStillStopsTheEncoder()
    {
        Batch b;
        b.ui->ProgressBar1->setMaximum(10);
        b.ui->ProgressBar1->setValue(5);
        b.press(b.ui->cmdstop);
        QCOMPARE(b.callsSinceLoad(), QStringList{QStringLiteral("stop")});
        QCOMPARE(b.ui->ProgressBar1->value(), 0);
    }

    void outputPlace_isReadAfreshForEveryEntry()
    {
        Batch b({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
        b.ctx.encoder->script = {-1};
        b.press(b.ui->cmdencode);
        b.ui->chkdirectorio->setChecked(true);
        b.tickToHandOver();
        b.t2->fire();
        QCOMPARE(b.ctx.encoder->outputs,
                 (QStringList{QStringLiteral("C:\\TRAVOLEN MUSIC\\a.mp3"), QStringLiteral("C:\\M\\b.mp3")}));
    }

    void failures_areNamedBeforeTheNotice()
    {
        Batch b({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")});
        b.ctx.encoder->outcomes[QStringLiteral("C:\\M\\a.wav")] = {EncodeOutcome::Kind::Failed,
                                                                   QStringLiteral("El archivo no contiene audio")};
        b.ctx.encoder->outcomes[QStringLiteral("C:\\M\\c.wav")] = {EncodeOutcome::Kind::Incomplete, QString()};
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < 3; ++entry) {
            b.ctx.encoder->script = {-1};
            b.tickToHandOver();
            b.t2->fire();
        }
        QCOMPARE(b.ctx.dialogs.messages.size(), 1);
        const FakeDialogs::Message& m = b.ctx.dialogs.messages[0];
        QCOMPARE(m.icon, Dialogs::Icon::Exclamation);
        QVERIFY(m.prompt.contains(QStringLiteral("C:\\M\\a.wav: El archivo no contiene audio")));
        QVERIFY(m.prompt.contains(QStringLiteral("C:\\M\\c.wav")));
        QVERIFY(!m.prompt.contains(QStringLiteral("b.wav")));
        const int message = b.ctx.dialogs.calls.indexOf(QStringLiteral("message:") + m.title);
        const int notice = b.ctx.dialogs.calls.indexOf(QStringLiteral("modal:frmcompterm"));
        QVERIFY(message >= 0 && notice > message);
    }

    void noEncoderComponent_everyFileIsReportedNotCompressed()
    {
        TestContext ctx;
        ctx.context.makeEncoder = [] { return std::unique_ptr<EncoderComponent>(); };
        fmrencode* w = ctx.windows->show<fmrencode>();
        ctx.touch(QStringLiteral("C:\\M\\a.wav"));
        w->queue()->add(QStringLiteral("C:\\M"), {QStringLiteral("a.wav")});
        QTest::mouseClick(w->form()->cmdencode, Qt::LeftButton);
        auto* t1 = static_cast<FakeTimer*>(w->Timer1());
        auto* t2 = static_cast<FakeTimer*>(w->Timer2());
        QVERIFY(t1->fire());
        QVERIFY(t2->fire());
        QCOMPARE(ctx.dialogs.messages.size(), 1);
        QVERIFY(ctx.dialogs.messages[0].prompt.contains(QStringLiteral("C:\\M\\a.wav")));
        QVERIFY(ctx.dialogs.calls.last().startsWith(QStringLiteral("modal:")));
    }

    void exit_duringBatchStopsTheEncoder()
    {
        Batch b({QStringLiteral("a.wav")});
        b.press(b.ui->cmdencode);
        b.ui->mnuarchivosalir->trigger();  // disabled during a batch: nothing happens
        QVERIFY(!b.ctx.windows->ended());
        b.w->close();  // the close box still ends the program
        QVERIFY(b.ctx.windows->ended());
        QVERIFY(b.ctx.encoder->calls.endsWith(QStringLiteral("stop")));
    }
};

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
