/*
 * Takes the main window through whole batches, from the encode button to the finish notice, with
 * fakes in place of encoder, timers, player and dialogs. A test builds a Batch, sets the fake
 * encoder's start status and its script of later statuses, presses the button and then fires the
 * timers by hand, so the outcome does not hang on real time. The first timer polls the encoder and
 * moves the bar until a negative status makes it hand over to the second, whose firing starts the
 * next queue entry or ends the batch. The order of calls therefore matters: a script must be in
 * place before the ticks that read it, and t2 is fired after t1 has handed over.
 */
#include "batchtest.h"

class TestBatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    // The rows fit a twentieth of the status, with halves going to the even neighbour: 30 gives
    // 1.5 and so 2, 50 gives 2.5 and also 2, 70 gives 3.5 and so 4. Ordinary rounding up of halves
    // would fail on 50.
    void tickInterval_roundsHalfToEvenAndNeverStalls_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("interval");
        QTest::newRow("30") << 30 << 2;
        QTest::newRow("50") << 50 << 2;
        QTest::newRow("60") << 60 << 3;
        QTest::newRow("70") << 70 << 4;
        QTest::newRow("11") << 11 << 1;
        // A twentieth is 0.5, which goes to the even 0; the lower limit lifts it to 1.
        QTest::newRow("10 would be 0") << 10 << 1;
        QTest::newRow("negative") << -1 << 1;
        // A twentieth would be 100000000, so the upper limit of 65535 applies.
        QTest::newRow("huge") << 2000000000 << 65535;
    }
    void tickInterval_roundsHalfToEvenAndNeverStalls()
    {
        QFETCH(int, status);
        QFETCH(int, interval);
        QCOMPARE(batch::tickInterval(status), interval);
    }

    // Out-of-range values stop at the ends of qint16 instead of wrapping. Wrapped, 70000 would
    // become 4464, and a large negative status could turn positive, though a negative status is
    // what ends a file. The counter likewise stays at 32767, where one more step would leave the
    // type's range.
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
        // The whole list is compared, so both order and number count: settings first, then the
        // file pair, then start, and three status reads after it. A further encoder call during
        // the start would fail here.
        QCOMPARE(b.callsSinceLoad(),
                 (QStringList{QStringLiteral("setBitRate 160"), QStringLiteral("setCopyright false"),
                              QStringLiteral("setDownMixOff false"), QStringLiteral("setOriginal false"),
                              QStringLiteral("setFiles C:\\M\\canto.wav|C:\\TRAVOLEN MUSIC\\canto.mp3"),
                              QStringLiteral("start"), QStringLiteral("status"), QStringLiteral("status"),
                              QStringLiteral("status")}));
        // The start status of 60 serves twice: 60 / 20 gives the interval of 3, and 60 itself is
        // the bar's maximum.
        QCOMPARE(b.t1->interval(), 3);
        QVERIFY(b.t1->ticking());
        QCOMPARE(b.ui->ProgressBar1->minimum(), 0);
        QCOMPARE(b.ui->ProgressBar1->maximum(), 60);
        QCOMPARE(b.w->batchDriver()->progressMaximum(), 60.0f);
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
        // Each tick uses up one status and the reads made by the start use none, so six zeros keep
        // the file running for six ticks and the seventh tick meets -1.
        b.ctx.encoder->script = {0, 0, 0, 0, 0, 0, -1};
        b.press(b.ui->cmdencode);
        QList<int> shown;
        for (int i = 0; i < 6; ++i) {
            b.t1->fire();
            shown << b.ui->ProgressBar1->value();
        }
        // The bar climbs by one per tick to its maximum of 3 and stays there while the encoder is
        // still busy. The counter stops at 4, one past the maximum, rather than counting all six
        // ticks.
        QCOMPARE(shown, (QList<int>{1, 2, 3, 3, 3, 3}));
        QCOMPARE(b.w->batchDriver()->tickCount(), qint16(4));
        // The tick that finds the negative status leaves the bar alone, switches the first timer
        // off and arms the second with 100.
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
        // Four statuses give four values, because tickToHandOver also records the bar on the tick
        // that hands over.
        QCOMPARE(b.tickToHandOver(), (QList<int>{0, 0, 0, 0}));
    }

    // A start that fails takes the same road as a file that ends: the button still arms the first
    // timer, and its first tick sees the -1 and hands over. The batch thus needs no separate way
    // out for such an entry.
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
        // The check runs while the message is up, which proves that the window locks before it
        // looks at the queue and unlocks after the user has been told.
        b.ctx.dialogs.onMessage = [&b](const FakeDialogs::Message&) { QVERIFY(b.locked()); };
        b.press(b.ui->cmdencode);
        QCOMPARE(b.ctx.dialogs.messages.size(), 1);
        QCOMPARE(b.ctx.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
        QCOMPARE(b.ctx.dialogs.messages[0].prompt, QStringLiteral("No existe ningun archivo en la lista a comprimir"));
        QCOMPARE(b.ctx.dialogs.messages[0].title, QStringLiteral("No existen archivos a comprimir"));
        QVERIFY(b.ui->fra1->isEnabled() && b.ui->cmdencode->isEnabled() && b.ui->mnuarchivo->isEnabled());
        // With nothing to compress, neither the encoder nor the player is touched.
        QVERIFY(b.callsSinceLoad().isEmpty());
        QVERIFY(b.ctx.player->calls.isEmpty());
        QCOMPARE(b.w->batchDriver()->progressMaximum(), 0.0f);
        QVERIFY(!b.t1->ticking());
    }

    void batch_threeEntriesRunToTheNotice()
    {
        Batch b({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")});
        for (int step = 0; step < 4; ++step)  // from "160 Kbit/s" down to "320 Kbit/s"
            QTest::keyClick(b.ui->cmbbitrate, Qt::Key_Down);
        QCOMPARE(b.w->bitrate, qint16(11));
        // These four choices are kept for comparison, since the end of the batch clears lists,
        // labels and position but must leave them as the user set them.
        const qint16 positions[] = {b.w->bitrate, b.w->derechos, b.w->modo, b.w->original};
        QStringList modalWhenUnlocked;
        // Runs while the finish notice is open. It records whether the window is already unlocked,
        // checks that the beep came first, and closes the notice with its own button.
        b.ctx.dialogs.onModal = [&](QWidget* notice) {
            modalWhenUnlocked << QString::number(b.ui->fra1->isEnabled());
            QVERIFY(b.ctx.dialogs.beeps == 1);
            QTest::mouseClick(static_cast<frmcompterm*>(notice)->cmdaceptar, Qt::LeftButton);
        };
        b.ctx.encoder->startStatus = 40;
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < 3; ++entry) {
            QVERIFY(b.locked());
            QCOMPARE(b.w->batchDriver()->position(), qint16(entry));
            // The script is filled anew for each entry: one tick of work, then the end of the
            // file.
            b.ctx.encoder->script = {0, -1};
            b.tickToHandOver();
            QVERIFY(b.t2->fire());
            // After the third entry the second timer ends the batch, so there is no next file
            // whose fresh counter and running ticker could be checked.
            if (entry < 2) {
                QCOMPARE(b.w->batchDriver()->tickCount(), qint16(1));
                QVERIFY(!b.t2->enabled());
                QVERIFY(b.t1->ticking());
            }
        }
        QCOMPARE(b.ctx.encoder->inputs, (QStringList{QStringLiteral("C:\\M\\a.wav"), QStringLiteral("C:\\M\\b.wav"),
                                                     QStringLiteral("C:\\M\\c.wav")}));
        // The settings are sent again for each entry, not once for the batch.
        QVERIFY(b.callsSinceLoad().count(QStringLiteral("setBitRate 320")) == 3);
        QCOMPARE(rowCount(b.ui->List1), 0);
        QCOMPARE(rowCount(b.ui->lstrutacompleta), 0);
        QCOMPARE(b.ui->cmdarchivoactual->text(), QString());
        QCOMPARE(b.ui->lblarchivosalida->text(), QString());
        QCOMPARE(b.ui->cmdarchivoactual->frameShape(), QFrame::NoFrame);
        QCOMPARE(b.ui->lblarchivosalida->frameShape(), QFrame::NoFrame);
        QCOMPARE(b.w->batchDriver()->position(), qint16(0));
        QCOMPARE(b.ctx.dialogs.beeps, 1);
        QCOMPARE(modalWhenUnlocked, QStringList{QStringLiteral("1")});
        // The report of problem files appears when there is something to report; three good files
        // bring the notice alone.
        QVERIFY(b.ctx.dialogs.messages.isEmpty());
        QVERIFY(!b.t1->ticking() && !b.t2->ticking());
        const qint16 after[] = {b.w->bitrate, b.w->derechos, b.w->modo, b.w->original};
        QVERIFY(std::equal(std::begin(positions), std::end(positions), std::begin(after)));
        // An object given to deleteLater goes when its DeferredDelete event is handled. The test
        // does not return to the event loop here, so it delivers those events itself before
        // looking for the notice.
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
        // Stopping clears the bar at once but does not move on by itself: the ticker keeps running
        // and the window stays locked until the usual hand-over starts c.wav.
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
        // a.wav ended by itself before the first stop, so it has no place in the report.
        QVERIFY(!prompt.contains(QStringLiteral("a.wav")));
        QVERIFY(b.ctx.dialogs.calls.indexOf(QStringLiteral("message:Archivos con problemas"))
                < b.ctx.dialogs.calls.indexOf(QStringLiteral("modal:frmcompterm")));
    }

    // The stop button does not ask whether a batch is running: it passes the stop to the encoder
    // and clears the bar, which is set to 5 here so that the reset shows.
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
        // The window is locked during the batch; the output folder chooser, open before it, is not.
        b.press(b.ui->btnseldir);
        frmseldir* chooser = b.ctx.windows->find<frmseldir>();
        QVERIFY(chooser && chooser->form()->Dir1->setPath(QStringLiteral("C:\\M")));
        b.press(b.ui->cmdencode);
        // Accepting the folder now, with a.wav already started, changes the text box in the middle
        // of the batch. a.mp3 keeps the old folder, and b.mp3 goes to the new one because its path
        // is made when the second timer starts that entry.
        QTest::mouseClick(chooser->form()->cmdaceptar, Qt::LeftButton);
        QCOMPARE(b.ui->Text1->text(), QStringLiteral("C:\\M"));
        b.tickToHandOver();
        b.t2->fire();
        QCOMPARE(b.ctx.encoder->outputs,
                 (QStringList{QStringLiteral("C:\\TRAVOLEN MUSIC\\a.mp3"), QStringLiteral("C:\\M\\b.mp3")}));
    }

    void exit_duringBatchStopsTheEncoder()
    {
        Batch b({QStringLiteral("a.wav")});
        b.press(b.ui->cmdencode);
        // The click on the disabled menu title opens nothing, so pick leaves out its second click.
        b.pick(b.ui->mnuarchivo, b.ui->mnuarchivosalir);  // disabled during a batch: nothing happens
        QVERIFY(!b.ui->mnuarchivo->isVisible());
        QVERIFY(!b.ctx.windows->ended());
        b.w->close();  // the close box still ends the program
        QVERIFY(b.ctx.windows->ended());
        // The stop must be the last call the encoder gets, with no further file started after it.
        QVERIFY(b.ctx.encoder->calls.endsWith(QStringLiteral("stop")));
    }
};

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
