/*
 * Plays whole batches through the encode window with a scripted encoder, then checks the closing
 * report: which source paths it names, with what reason and in what order, and that the completion
 * notice follows it. The usual round is to queue files, press cmdencode, and for each entry set
 * the encoder's script, tick to the hand-over and fire t2. The last firing brings up the report
 * and the notice. Results are planted in the encoder's outcomes map under the full program path.
 * Two tests use real dialogs, so a 20 ms timer must act as the user while that firing waits.
 */
#include "batchtest.h"

// What the user is told at the end of a batch: the files that did not become clean MP3s, by name.
class TestBatchReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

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
        // The sources differ only in the case of their extension, and both extensions become .mp3,
        // so the two entries ask for one and the same output.
        QTest::newRow("x.wav and x.WAV next to their source")
            << true << QStringList{QStringLiteral("C:\\A\\x.wav"), QStringLiteral("C:\\A\\x.WAV")}
            << QStringList{QStringLiteral("C:\\A\\x.mp3"), QStringLiteral("C:\\A\\x (2).mp3")};
        // Two names that differ only in case count as taken, yet the second keeps its own
        // spelling: CANTO (2).mp3, not Canto (2).mp3.
        QTest::newRow("names differing in letter case only")
            << false << QStringList{QStringLiteral("C:\\A\\Canto.wav"), QStringLiteral("C:\\B\\CANTO.wav")}
            << QStringList{QStringLiteral("C:\\TRAVOLEN MUSIC\\Canto.mp3"),
                           QStringLiteral("C:\\TRAVOLEN MUSIC\\CANTO (2).mp3")};
    }

    // Runs the same queue twice through one window. The first round checks the outputs, the label
    // and the report; the second shows that names claimed by the finished batch do not push the
    // next one on to (4), (5) and so on.
    void sameOutput_laterEntryTakesAFreeName()
    {
        QFETCH(bool, nextToSource);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, outputs);
        Batch b;
        if (nextToSource)
            b.tick(b.ui->chkdirectorio);
        for (const QString& source : sources) {
            // Splits at the last backslash, because the queue takes a folder and a list of names:
            // "C:\A\canto.wav" is cut at 4 into "C:\A" and "canto.wav".
            const qsizetype cut = source.lastIndexOf(u'\\');
            b.ctx.touch(source);
            QCOMPARE(b.w->queue()->add(source.left(cut), {source.mid(cut + 1)}), 1);
        }
        QStringList shown;
        b.press(b.ui->cmdencode);
        for (int entry = 0; entry < sources.size(); ++entry) {
            // Read before the entry is encoded, so the label must already carry the numbered name
            // at that point, not just after the file is written.
            shown << b.ui->lblarchivosalida->text();
            b.ctx.encoder->script = {-1};
            b.tickToHandOver();
            b.t2->fire();
        }
        QCOMPARE(b.ctx.encoder->outputs, outputs);
        QCOMPARE(shown.last(), QStringLiteral("Archivo De Salida: ") + outputs.last());
        QCOMPARE(b.ctx.dialogs.messages.size(), 1);
        const QString prompt = b.ctx.dialogs.messages[0].prompt;
        // Starts at 1 because the first entry got its natural name and has nothing to report. A
        // renamed entry must be listed by its source and also show the output it really went to.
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
        QTest::newRow("no extension") << QStringList{QStringLiteral("C:\\M\\x"), QStringLiteral("C:\\M\\X")}
                                      << QStringList{QStringLiteral("C:\\M\\x"), QStringLiteral("C:\\M\\X (2)")};
        // The last dot of this path belongs to the folder. Taken for an extension, it would put
        // the number inside the folder name, as in "C:\v (2).1\x".
        QTest::newRow("dot in a folder name only")
            << QStringList{QStringLiteral("C:\\v.1\\x"), QStringLiteral("C:\\v.1\\x")}
            << QStringList{QStringLiteral("C:\\v.1\\x"), QStringLiteral("C:\\v.1\\x (2)")};
        // The second claim is given "a (2).mp3", so the third, which wants exactly that name,
        // finds it taken and is numbered on top of it: "a (2) (2).mp3".
        QTest::newRow("a free name that is taken by a later natural one")
            << QStringList{QStringLiteral("C:\\a.mp3"), QStringLiteral("C:\\a.mp3"), QStringLiteral("C:\\a (2).mp3")}
            << QStringList{QStringLiteral("C:\\a.mp3"), QStringLiteral("C:\\a (2).mp3"),
                           QStringLiteral("C:\\a (2) (2).mp3")};
        // Ñ and ñ, ú and Ú must match as well, which a comparison that folds only ASCII letters
        // would miss.
        QTest::newRow("accented letters in both cases")
            << QStringList{QString::fromUtf8("C:\\Ñandú.mp3"), QString::fromUtf8("C:\\ñANDÚ.mp3")}
            << QStringList{QString::fromUtf8("C:\\Ñandú.mp3"), QString::fromUtf8("C:\\ñANDÚ (2).mp3")};
    }

    void claimedNames()
    {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, given);
        // One object answers the whole list, since a claim depends on the ones before it. A fresh
        // object for each row keeps the rows apart.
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
        // A failure is planted so that there is a report to close before the notice comes up.
        b.ctx.encoder->outcomes[QStringLiteral("C:\\M\\a.wav")] = {EncodeOutcome::Kind::Failed,
                                                                   QStringLiteral("El archivo no contiene audio")};
        b.press(b.ui->cmdencode);
        b.ctx.encoder->script = {-1};
        b.tickToHandOver();

        QStringList steps;
        QTimer user;
        user.setInterval(20);
        // Runs inside the event loops of the modal windows, while fire() below has not returned
        // yet. The length of steps is the state: 0 waits for the report, 1 sends the late key
        // release to the notice, 2 clicks its button.
        connect(&user, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && steps.isEmpty()) {
                steps << QStringLiteral("report");
                // Only the press is sent. It closes the box with the key still down, which leaves
                // the release for whichever window comes next.
                QTest::keyPress(box, Qt::Key_Return);
                return;
            }
            auto* notice = qobject_cast<frmcompterm*>(modal);
            if (!notice || !notice->isVisible())
                return;
            if (steps.size() == 1) {
                QWidget* target = notice->focusWidget() ? notice->focusWidget() : notice->cmdaceptar;
                QTest::keyRelease(target, Qt::Key_Return);
                // If the release closed the notice, "notice gone" is recorded and no later tick
                // finds a button to click, so the comparison of steps fails.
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
        // Puts the fake back before the test ends: real was declared after b and is destroyed
        // first, which would leave the context pointing at a dead object.
        b.ctx.context.dialogs = &b.ctx.dialogs;
    }

    // A file that was compressed but carries a remark still belongs in the report, with the remark
    // as its text. The file without one must stay out.
    void cleanedSamples_areNamedInTheReport()
    {
        Batch b({QStringLiteral("a.wav"), QStringLiteral("b.wav")});
        const QString remark =
            QString::fromUtf8("se comprimió, pero 3 muestras no válidas o fuera de rango se cambiaron");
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
        // Two digits with a leading zero keep the number at a fixed place in the path, which the
        // check of the order at the end relies on.
        for (int i = 0; i < 40; ++i)
            names << QStringLiteral("f%1.wav").arg(i, 2, 10, QLatin1Char('0'));
        Batch b(names);
        QtDialogs real;
        b.ctx.context.dialogs = &real;
        const QString remark =
            QString::fromUtf8("se comprimió, pero 3 muestras no válidas o fuera de rango se cambiaron");
        for (int i = 0; i < 40; ++i) {
            const QString path = QStringLiteral("C:\\M\\") + names[i];
            // Forty files over four cases give ten of each: remark, failure, incomplete and plain
            // success. Only the last group is left out, so thirty must be listed.
            switch (i % 4) {
            case 0:
                b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Compressed, remark};
                break;
            case 1:
                b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Failed,
                                                 QStringLiteral("El archivo no contiene audio")};
                break;
            case 2:
                b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Incomplete, QString()};
                break;
            default:
                b.ctx.encoder->outcomes[path] = {EncodeOutcome::Kind::Compressed, QString()};
                break;
            }
        }
        b.press(b.ui->cmdencode);
        // Stops one short. Firing t2 for the fortieth file opens the real report and blocks, so
        // the timer that plays the user has to be running before that call.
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
            // The listed.isEmpty() test makes this branch run once, so the Enter is not sent again
            // to a window that is already closing.
            if (auto* list = modal->findChild<QPlainTextEdit*>(QStringLiteral("lstmensaje"));
                list && listed.isEmpty()) {
                listed = list->toPlainText();
                // A maximum above 0 means that the text is taller than the list, so it really has
                // to be scrolled.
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
        // Both positions come from the one log of dialog calls. indexOf gives -1 for a missing
        // entry, so the check below fails if either window was not shown, as well as when they
        // came in the wrong order.
        const int message = b.ctx.dialogs.calls.indexOf(QStringLiteral("message:") + m.title);
        const int notice = b.ctx.dialogs.calls.indexOf(QStringLiteral("modal:frmcompterm"));
        QVERIFY(message >= 0 && notice > message);
    }

    void noEncoderComponent_everyFileIsReportedNotCompressed()
    {
        TestContext ctx;
        // The factory hands back an empty pointer, so the window has to get through the batch with
        // no encoder to ask for a status.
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
        // The last dialog call must still be a modal window: a missing encoder may not cut the
        // batch off before its closing notice.
        QVERIFY(ctx.dialogs.calls.last().startsWith(QStringLiteral("modal:")));
    }
};

// The application class with widget support is needed here, as the tests open real windows and
// send them keys and clicks.
QTEST_MAIN(TestBatchReport)
#include "tst_batchreport.moc"
