// The credits window the access codes reveal, and the codes themselves, on fakes.
#include "infotest.h"

// Three groups: the window as it opens, what a typed code does to it, and the clave functions on
// their own. The last group needs no window, only a settings store or the text of a hash.
class TestCredits : public QObject {
    Q_OBJECT
private slots:
    // The program's pictures and its dialog font, as at start-up.
    void initTestCase() { travolenInitResources(); }

    // ---- The credits window ----

    void credits_opensCollapsedAndEmpty()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("Acerca real..."));
        QVERIFY(f->windowFlags() & Qt::Tool);
        QVERIFY(!(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(f->width(), 312);
        // This height includes the frame and is in twips, 15 to a pixel; the width above is the
        // inner one in pixels.
        QCOMPARE(outerTwips(f), Form1::CollapsedHeight);
        QLineEdit* box = f->form()->Text1;
        QVERIFY(box->text().isEmpty());
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QTRY_COMPARE(QApplication::focusWidget(), box);
        // Only the row of the box and "Información" shows.
        QVERIFY(f->form()->Command1->geometry().bottom() < f->height());
        // Collapsed means cut off: these controls start at or below the window's lower edge, and
        // reveal() finds the same four above it once the window has grown.
        for (QWidget* hidden : {static_cast<QWidget*>(f->form()->Label1), static_cast<QWidget*>(f->form()->Label2),
                                static_cast<QWidget*>(f->form()->Label3), static_cast<QWidget*>(f->form()->Command2)})
            QVERIFY(hidden->y() >= f->height());
        QCOMPARE(f->form()->Command1->text(), QStringLiteral("Información"));
        // Enter in a dialog presses a default or autoDefault button, so both properties must be
        // off; credits_enterAndEscDoNothing() tries the keys.
        QVERIFY(!f->form()->Command1->isDefault() && !f->form()->Command1->autoDefault());
        QVERIFY(!f->form()->Command2->isDefault() && !f->form()->Command2->autoDefault());
        // The tab order: box, "Información", "Aceptar".
        QCOMPARE(box->nextInFocusChain(), f->form()->Command1);
    }

    void credits_masksWithAsterisks()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QLineEdit* box = f->form()->Text1;
        // The box itself is passed along, so a style that treats this widget differently is asked
        // about the right one. The hint is a character code, hence the int.
        QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int(u'*'));
        QCOMPARE(box->palette().color(QPalette::Base), QApplication::palette("QMenu").color(QPalette::Window));
    }

    void reveal_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("reveals");
        QTest::newRow("first code") << Code1 << true;
        QTest::newRow("second code") << Code2 << true;
        // The comparison is exact. The rows from here on differ from a code by the case of one
        // letter, by a blank, by missing letters or by repetition, so trimming, case folding or a
        // prefix match would each fail one of them.
        QTest::newRow("one letter in upper case") << "mirlobajonieve4U" << false;
        QTest::newRow("second in upper case") << "Pemu" << false;
        QTest::newRow("blank after") << Code1 + u' ' << false;
        QTest::newRow("blank before") << u' ' + Code2 << false;
        QTest::newRow("part of a code") << "pem" << false;
        QTest::newRow("both codes") << Code2 + Code2 << false;
        QTest::newRow("empty box") << "" << false;
    }
    void reveal()
    {
        QFETCH(QString, typed);
        QFETCH(bool, reveals);
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QTest::keyClicks(f->form()->Text1, typed);
        QCOMPARE(f->form()->Text1->text(), typed);
        QTest::mouseClick(f->form()->Command1, Qt::LeftButton);
        // The answer comes from another thread: nothing has changed when the click returns.
        QCOMPARE(a.credits(), f);
        // Neither of these two checks runs the event loop, so an answer posted by the other thread
        // cannot have been handled between them.
        QCOMPARE(outerTwips(f), Form1::CollapsedHeight);
        if (!reveals) {
            // A wrong code closes the window without a word: no message box is recorded.
            QTRY_VERIFY(!a.credits());
            QVERIFY(a.ctx.dialogs.messages.isEmpty());
            return;
        }
        // The height is waited for first; the checks after it rely on the answer having been
        // applied by then.
        QTRY_COMPARE(outerTwips(f), Form1::RevealedHeight);
        QCOMPARE(a.credits(), f);
        QVERIFY(f->form()->Text1->text().isEmpty());
        for (QWidget* shown : {static_cast<QWidget*>(f->form()->Label1), static_cast<QWidget*>(f->form()->Label2),
                               static_cast<QWidget*>(f->form()->Label3), static_cast<QWidget*>(f->form()->Command2)})
            QVERIFY(shown->geometry().bottom() < f->height());
        QCOMPARE(f->form()->Label1->text(), QStringLiteral("TRAVOLEN Por Quentaris"));
        // The box is empty now: a second "Información" closes the window.
        QTest::mouseClick(f->form()->Command1, Qt::LeftButton);
        QTRY_VERIFY(!a.credits());
    }

    // Revealed low on the screen, the tall form moves up until all of it shows.
    void reveal_keepsTheFormOnScreen()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        const QRect area = f->screen()->availableGeometry();
        // Leaves the frame's last row 11 pixels above that of the area, as far as the form can
        // grow without moving up. With the area's bottom at 767 and a frame 100 high, y becomes
        // 657 and the last row 756.
        f->move(f->x(), area.bottom() - f->frameGeometry().height() - 10);
        QTRY_VERIFY(f->frameGeometry().bottom() <= area.bottom());
        QTest::keyClicks(f->form()->Text1, Code1);
        QTest::mouseClick(f->form()->Command1, Qt::LeftButton);
        QTRY_COMPARE(outerTwips(f), Form1::RevealedHeight);
        QTRY_VERIFY2(area.contains(f->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                       .arg(f->frameGeometry().x())
                                                                       .arg(f->frameGeometry().y())
                                                                       .arg(f->frameGeometry().width())
                                                                       .arg(f->frameGeometry().height())));
    }

    // Neither button is default or cancel: Enter and Esc in the box leave everything as it was.
    void credits_enterAndEscDoNothing()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        // A right code is in the box, so Enter would reveal the credits if it pressed
        // "Información".
        QTest::keyClicks(f->form()->Text1, Code1);
        QTest::keyClick(f->form()->Text1, Qt::Key_Return);
        QTest::keyClick(f->form()->Text1, Qt::Key_Enter);
        QTest::keyClick(f->form()->Text1, Qt::Key_Escape);
        QCOMPARE(a.credits(), f);
        QCOMPARE(outerTwips(f), Form1::CollapsedHeight);
        QCOMPARE(f->form()->Text1->text(), Code1);
    }

    void credits_acceptCloses_nextOpenIsFresh()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QTest::keyClicks(f->form()->Text1, Code2);
        QTest::keyClick(f->form()->Command1, Qt::Key_Space);
        QTRY_COMPARE(outerTwips(f), Form1::RevealedHeight);
        QTest::mouseClick(f->form()->Command2, Qt::LeftButton);
        // Checked without waiting: "Aceptar" closes at once, while a wrong code closes only when
        // the answer arrives.
        QVERIFY(!a.credits());
        flushDeletes();
        Form1* again = a.openCredits();
        QVERIFY(again);
        QCOMPARE(outerTwips(again), Form1::CollapsedHeight);
        QVERIFY(again->form()->Text1->text().isEmpty());
    }

    void credits_textsFit()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QList<ClippedText> clipped;
        // Only labels and push buttons are measured. The box is left out, since it holds what the
        // user types and no caption.
        for (QWidget* w : f->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w))
                clipped += clippedText(w);
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
    }

    // ---- The access codes ----

    // A user's own code, written into the settings as its hash, replaces the delivered one.
    void replacedCode_opensInstead()
    {
        // Still without entries, so opens() goes by the delivered codes.
        MemorySettingsStore settings;
        QVERIFY(clave::opens(Code1, settings));
        QVERIFY(clave::opens(Code2, settings));
        // Entry 1 is replaced and entry 2 left alone, so just one delivered code stops working.
        // The new code has letters outside ASCII and a blank, which the hashing must tell apart
        // from similar ones.
        clave::store(settings, 1, clave::make(QStringLiteral("Ñandú 7"), clave::MinIterations));
        QVERIFY(clave::opens(QStringLiteral("Ñandú 7"), settings));
        QVERIFY(!clave::opens(QStringLiteral("ñandú 7"), settings));
        QVERIFY(!clave::opens(Code1, settings));
        QVERIFY(clave::opens(Code2, settings));
        const QString stored = clave::stored(settings, 1);
        QVERIFY(!stored.contains(QStringLiteral("Ñandú")));
    }

    // Two hashes of one code differ (fresh salt) and both verify; a known answer pins the derivation.
    void hash_saltedAndStandard()
    {
        const QString a = clave::make(Code2, clave::MinIterations);
        const QString b = clave::make(Code2, clave::MinIterations);
        QVERIFY(a != b);
        QVERIFY(clave::matches(Code2, a) && clave::matches(Code2, b));
        // The widely published PBKDF2-HMAC-SHA256 answer for "password", salt "salt", 4096 iterations.
        const QString known = clave::make(QStringLiteral("password"), QByteArrayLiteral("salt"), 4096);
        // The key is the fourth part of the hash text, split at '$'. Its 32 bytes are 64 hex
        // digits here and 44 characters in Base64.
        QCOMPARE(
            known.section(u'$', 3),
            QString::fromLatin1(
                QByteArray::fromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a").toBase64()));
    }

    // A hand-edited entry the settings reader cannot make a text of is still there: it opens nothing,
    // and the delivered code it replaced stays shut.
    void malformedSetting_opensNothing_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("@Invalid()") << QByteArray("Clave1=@Invalid()");
        QTest::newRow("@Variant()") << QByteArray("Clave1=@Variant()");
        QTest::newRow("@Variant(zzz)") << QByteArray("Clave1=@Variant(zzz)");
        QTest::newRow("empty") << QByteArray("Clave1=");
    }
    void malformedSetting_opensNothing()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("TRAVOLEN.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Acceso]\n" + line + "\n");
        ini.close();
        const IniSettingsStore settings(dir.path());
        QVERIFY(!clave::opens(Code1, settings));
        // The empty code is tried too: an entry that reads as empty must not be opened by an empty
        // box.
        QVERIFY(!clave::opens(QString(), settings));
        QVERIFY(clave::opens(Code2, settings));
    }

    void malformedHash_matchesNothing_data()
    {
        QTest::addColumn<QString>("hash");
        // The fixed salt makes this valid hash the same on every run; the rows that start from it
        // each spoil one part.
        const QString good = clave::make(Code2, QByteArrayLiteral("0123456789abcdef"), clave::MinIterations);
        QTest::newRow("empty") << QString();
        QTest::newRow("the code itself") << Code2;
        QTest::newRow("other scheme") << QString(good).replace(QStringLiteral("sha256"), QStringLiteral("md5"));
        QTest::newRow("too few iterations") << clave::make(Code2, QByteArrayLiteral("0123456789abcdef"), 10);
        // The replacement finds its text only while MinIterations is 1000. With another value the
        // hash would stay valid, matches() would accept it and this row would fail, as would the
        // next.
        QTest::newRow("too many iterations")
            << QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$99999999$"));
        QTest::newRow("more iterations than a setting may ask")
            << QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$700000$"));
        QTest::newRow("bad base64") << QString(good).replace(u'=', u'!');
        // Eight of the key's 44 Base64 characters go, which leaves 36, or 27 bytes instead of 32.
        QTest::newRow("key cut short") << good.left(good.size() - 8);
        QTest::newRow("missing part") << good.section(u'$', 0, 2);
    }
    void malformedHash_matchesNothing()
    {
        QFETCH(QString, hash);
        QVERIFY(!clave::matches(Code2, hash));
    }
};

QTEST_MAIN(TestCredits)
#include "tst_credits.moc"
