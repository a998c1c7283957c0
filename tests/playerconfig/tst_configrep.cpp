/*
 * Checks how the player's settings travel from the form values in Valores to the player and the
 * settings store, and back from the store at the next start. aplicarconfig sends the values to the
 * player and saves them as text, cargarconfig turns that text into values again, and repetirfin
 * acts on the stored mode. The reading of numbers and the check of the play count are tested on
 * their own first. Table tests come in pairs: a _data slot fills the rows, and the slot of the
 * same name runs once for each. Fakes that record calls and saves stand in for the player and the
 * store, except in the last two tests, which use a real INI file. Saving answers through a
 * callback, so those tests wait on the event loop.
 */
#include "fakes/fakes.h"
#include "player/configrep.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

using namespace configrep;

namespace {

// The marker tells a key that was never saved from one saved with empty text.
QString stored(const MemorySettingsStore& store, const QString& key)
{
    return store.values.value(QStringLiteral("TRAVOLEN/QUENTARIS/") + key, QStringLiteral("<ausente>"));
}

// Plants raw text under a key, including text that aplicarconfig would not write, such as "alto"
// for the volume.
void put(MemorySettingsStore& store, const QString& key, const QString& value)
{
    store.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), key, value);
}

// Applies, then waits on the event loop for the store to say whether the file has the values.
std::optional<bool> applyAndWait(Valores& v, MediaPlayerComponent* player, SettingsStore& store)
{
    // The callback holds its own share of the result, so an answer that comes after the 30 second
    // wait still writes to live memory and not to a dead local.
    auto kept = std::make_shared<std::optional<bool>>();
    configrep::aplicarconfig(v, player, store, [kept](bool k) { *kept = k; });
    (void)QTest::qWaitFor([&] { return kept->has_value(); }, 30000);
    // Stays empty when no answer came, which compares unequal to both true and false, so a timeout
    // fails the callers' checks.
    return *kept;
}

}  // namespace

class TestConfigrep : public QObject {
    Q_OBJECT
private slots:
    void anumero_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wide");  // 32-bit, else 16-bit
        QTest::addColumn<int>("expected");
        // Empty, blank and unreadable text all give 0, so a caller cannot tell them from a stored
        // 0.
        QTest::newRow("empty") << "" << true << 0;
        QTest::newRow("blanks only") << "   " << true << 0;
        QTest::newRow("plain") << "-9000" << true << -9000;
        QTest::newRow("blanks around") << "  12 " << false << 12;
        QTest::newRow("tab around") << "\t2\t" << false << 2;
        QTest::newRow("plus sign") << "+7" << false << 7;
        // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and 0.5 gives 0.
        // Anything past the half, like 1.51, goes to the nearest.
        QTest::newRow("half to even down") << "2.5" << false << 2;
        QTest::newRow("half to even up") << "3.5" << false << 4;
        QTest::newRow("negative half") << "-2.5" << true << -2;
        QTest::newRow("half of one") << "0.5" << false << 0;
        QTest::newRow("above half") << "1.51" << false << 2;
        QTest::newRow("leading point") << ".7" << false << 1;
        QTest::newRow("trailing point") << "2." << false << 2;
        QTest::newRow("exponent") << "1e3" << false << 1000;
        QTest::newRow("letters") << "abc" << true << 0;
        // Once the outer blanks are dropped the whole text has to be a number; the 12 in front is
        // not salvaged. A comma does not count as a decimal point either.
        QTest::newRow("trailing letter") << "12a" << true << 0;
        QTest::newRow("inner blank") << "1 2" << true << 0;
        QTest::newRow("comma") << "1,5" << true << 0;
        QTest::newRow("boolean text") << "True" << false << 0;
        QTest::newRow("16-bit top") << "32767" << false << 32767;
        QTest::newRow("16-bit bottom") << "-32768" << false << -32768;
        QTest::newRow("16-bit over") << "32768" << false << 0;
        // The range is judged after rounding: 32767.5 becomes 32768, which no longer fits 16 bits.
        // Values out of range give 0; they are neither clamped nor wrapped.
        QTest::newRow("16-bit over after rounding") << "32767.5" << false << 0;
        QTest::newRow("16-bit under") << "-32769" << false << 0;
        QTest::newRow("fits 32 not 16") << "40000" << true << 40000;
        QTest::newRow("32-bit top") << "2147483647" << true << 2147483647;
        QTest::newRow("32-bit over") << "2147483648" << true << 0;
        // The LL suffix gives the literal a 64-bit type before the minus sign and the cast to int.
        QTest::newRow("32-bit bottom") << "-2147483648" << true << int(-2147483648LL);
        QTest::newRow("beyond double") << "1e999" << true << 0;
    }
    void anumero()
    {
        QFETCH(QString, text);
        QFETCH(bool, wide);
        QFETCH(int, expected);
        QCOMPARE(configrep::anumero(text, wide ? Ancho::Bits32 : Ancho::Bits16), expected);
    }

    // The limit is on the value, not on the length of the text: "9e2" is 900 and passes, "1e4" is
    // 10000 and does not. There is no lower limit, so zero and negatives pass. Unfinished numbers
    // such as "-" or "1e" are refused, and so is empty text, though anumero reads empty text as 0.
    void conteovalido_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("one") << "1" << true;
        QTest::newRow("top") << "999" << true;
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("negative") << "-5" << true;
        QTest::newRow("fraction") << "1.5" << true;
        QTest::newRow("exponent within") << "9e2" << true;
        QTest::newRow("above top") << "1000" << false;
        QTest::newRow("exponent above") << "1e4" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letter") << "a" << false;
        QTest::newRow("digit and letter") << "1a" << false;
        QTest::newRow("sign alone") << "-" << false;
        QTest::newRow("point alone") << "." << false;
        QTest::newRow("open exponent") << "1e" << false;
    }
    void conteovalido()
    {
        QFETCH(QString, text);
        QFETCH(bool, keeps);
        QCOMPARE(configrep::conteovalido(text), keeps);
    }

    void aplicarconfig_data()
    {
        // The volume sent and stored is slider1 minus 9000, so 0 gives -9000, 10 gives -8990 and
        // 9000 gives 0. slider2 goes through unchanged as the balance.
        QTest::addColumn<int>("slider1");
        QTest::addColumn<int>("slider2");
        QTest::addColumn<bool>("reproducir");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("texts");  // Volumen, Balance, Aregresar, Oseleccionada
        QTest::addColumn<QString>("countAfter");
        // In play mode an empty count becomes 1, both for the player and in the field itself, as
        // countAfter shows.
        QTest::newRow("min, left, play an empty count")
            << 0 << -9640 << true << ""
            << QStringList{u"setVolume -9000"_s, u"setBalance -9640"_s, u"setAutoRewind true"_s, u"setPlayCount 1"_s}
            << QStringList{u"-9000"_s, u"-9640"_s, u"True"_s, u"1"_s} << "1";
        // Repeat mode stores 2 as Oseleccionada and makes no setPlayCount call, whatever the count
        // says.
        QTest::newRow("max, centre, repeat")
            << 9000 << 0 << false << "1" << QStringList{u"setVolume 0"_s, u"setBalance 0"_s, u"setAutoRewind false"_s}
            << QStringList{u"0"_s, u"0"_s, u"False"_s, u"2"_s} << "1";
        QTest::newRow("repeat leaves an empty count empty")
            << 4500 << 9640 << false << ""
            << QStringList{u"setVolume -4500"_s, u"setBalance 9640"_s, u"setAutoRewind false"_s}
            << QStringList{u"-4500"_s, u"9640"_s, u"False"_s, u"2"_s} << "";
        // Zero and negative counts reach the player as they are; only empty text is replaced.
        QTest::newRow("count zero") << 9000 << 0 << true << "0"
                                    << QStringList{u"setVolume 0"_s, u"setBalance 0"_s, u"setAutoRewind true"_s,
                                                   u"setPlayCount 0"_s}
                                    << QStringList{u"0"_s, u"0"_s, u"True"_s, u"1"_s} << "0";
        QTest::newRow("count negative") << 9000 << 0 << true << "-5"
                                        << QStringList{u"setVolume 0"_s, u"setBalance 0"_s, u"setAutoRewind true"_s,
                                                       u"setPlayCount -5"_s}
                                        << QStringList{u"0"_s, u"0"_s, u"True"_s, u"1"_s} << "-5";
        // The player gets the count rounded to even, 2 for "2.5", while the field keeps the text
        // as typed.
        QTest::newRow("count rounded") << 10 << -100 << true << "2.5"
                                       << QStringList{u"setVolume -8990"_s, u"setBalance -100"_s,
                                                      u"setAutoRewind true"_s, u"setPlayCount 2"_s}
                                       << QStringList{u"-8990"_s, u"-100"_s, u"True"_s, u"1"_s} << "2.5";
    }
    void aplicarconfig()
    {
        QFETCH(int, slider1);
        QFETCH(int, slider2);
        QFETCH(bool, reproducir);
        QFETCH(QString, count);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, texts);
        QFETCH(QString, countAfter);

        FakeMediaPlayer player;
        MemorySettingsStore store;
        Valores v;
        v.slider1 = slider1;
        v.slider2 = slider2;
        v.option1 = reproducir;
        v.text1 = count;
        // The same in each row, which is why the expected "1" for Rep is added below and not in
        // the table.
        v.check1 = true;
        QCOMPARE(applyAndWait(v, &player, store), std::optional<bool>(true));
        QCOMPARE(player.calls, calls);
        const QStringList keys{u"Volumen"_s, u"Balance"_s, u"Aregresar"_s, u"Oseleccionada"_s, u"Rep"_s};
        texts << u"1"_s;
        // The saves are compared as a list, so the order of the keys matters as well.
        QCOMPARE(store.saves, keys);
        QCOMPARE(store.groups, QList<QStringList>{keys});  // one change
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(stored(store, keys[i]), texts[i]);
        QCOMPARE(v.text1, countAfter);
    }

    // Neither a missing player nor a store that keeps nothing stops the steps that follow.
    void aplicarconfig_continuesPastFailures()
    {
        MemorySettingsStore store;
        Valores v;
        v.slider1 = 0;
        v.option1 = true;
        v.text1.clear();
        // Without a player all five keys are still saved, and the empty count is still filled in
        // with 1.
        QCOMPARE(applyAndWait(v, nullptr, store), std::optional<bool>(true));
        QCOMPARE(store.values.size(), 5);
        QCOMPARE(v.text1, QStringLiteral("1"));

        FakeMediaPlayer player;
        MemorySettingsStore broken;
        broken.failSaves = true;
        // The same v is used again, so its count is already "1" from the call above.
        QCOMPARE(applyAndWait(v, &player, broken), std::optional<bool>(false));
        QCOMPARE(player.calls,
                 (QStringList{u"setVolume -9000"_s, u"setBalance 0"_s, u"setAutoRewind true"_s, u"setPlayCount 1"_s}));
        // The fake records attempts even when they fail: one refused save does not keep the others
        // from being tried.
        QCOMPARE(broken.saves.size(), 5);
    }

    void cargarconfig_data()
    {
        QTest::addColumn<QStringList>("store");  // key=value pairs
        QTest::addColumn<int>("slider1");
        QTest::addColumn<int>("slider2");
        QTest::addColumn<bool>("reproducir");
        QTest::addColumn<bool>("check");
        // With nothing stored, the volume slider stands at its top, the balance at the centre, and
        // the mode is repeat.
        QTest::newRow("empty store") << QStringList{} << 9000 << 0 << false << false;
        // The reverse of applying: slider1 is the stored volume plus 9000, so -4500 gives 4500.
        QTest::newRow("all stored") << QStringList{u"Volumen=-4500"_s, u"Balance=1200"_s, u"Oseleccionada=1"_s,
                                                   u"Rep=1"_s}
                                    << 4500 << 1200 << true << true;
        QTest::newRow("ends") << QStringList{u"Volumen=-9000"_s, u"Balance=-9640"_s, u"Oseleccionada=2"_s, u"Rep=0"_s}
                              << 0 << -9640 << false << false;
        // Only a mode that reads as 1 selects play; everything else shows as repeat.
        QTest::newRow("mode never written") << QStringList{u"Oseleccionada=7"_s} << 9000 << 0 << false << false;
        // Stored text follows the rules of anumero: -100.5 rounds to -100 and gives 8900, 1.4
        // reads as mode 1, and 0.6 rounds to 1 and ticks the box.
        QTest::newRow("blanks and fractions")
            << QStringList{u"Volumen= -100.5 "_s, u"Oseleccionada= 1.4"_s, u"Rep=0.6"_s} << 8900 << 0 << true << true;
        // Junk reads as 0, and a volume of 0 is the top of the slider, so the result is the same
        // as for an empty store.
        QTest::newRow("junk reads as 0") << QStringList{u"Volumen=alto"_s, u"Balance=x"_s, u"Oseleccionada=uno"_s,
                                                        u"Rep=si"_s}
                                         << 9000 << 0 << false << false;
        // The sliders are held to 0..9000 and -9640..9640: a volume of -20000 would land at -11000
        // and shows as 0.
        QTest::newRow("out of range shows at the ends")
            << QStringList{u"Volumen=-20000"_s, u"Balance=20000"_s} << 0 << 9640 << false << false;
        // Adding 9000 to the largest 32-bit value would overflow an int, so this row guards the
        // order or width of that sum as well as the limit.
        QTest::newRow("volume too loud") << QStringList{u"Volumen=2147483647"_s, u"Balance=-20000"_s} << 9000 << -9640
                                         << false << false;
        QTest::newRow("Rep other than 1") << QStringList{u"Rep=2"_s} << 9000 << 0 << false << false;
    }
    void cargarconfig()
    {
        QFETCH(QStringList, store);
        QFETCH(int, slider1);
        QFETCH(int, slider2);
        QFETCH(bool, reproducir);
        QFETCH(bool, check);
        MemorySettingsStore s;
        // Splits at the first equals sign only and keeps the blanks around the value, which some
        // rows depend on.
        for (const QString& pair : store)
            put(s, pair.section(u'=', 0, 0), pair.section(u'=', 1));
        const Valores v = configrep::cargarconfig(s);
        QCOMPARE(v.slider1, slider1);
        QCOMPARE(v.slider2, slider2);
        QCOMPARE(v.option1, reproducir);
        QCOMPARE(v.check1, check);
        // The count comes back as 1 in each row, since it has no key in the store.
        QCOMPARE(v.text1, QStringLiteral("1"));
    }

    void repetirfin_data()
    {
        QTest::addColumn<QString>("mode");  // "<ausente>" for no key
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QString>("after");
        // Looking up a missing mode must not create the key.
        QTest::newRow("absent") << "<ausente>" << false << "<ausente>";
        QTest::newRow("repeat") << "2" << true << "2";
        // " 2.4 " reads as 2, so it plays, and the stored text is rewritten as a plain "2". Modes
        // that do not read as 2 keep their text untouched, even junk like "dos".
        QTest::newRow("reads as 2") << " 2.4 " << true << "2";
        QTest::newRow("play n times") << "1" << false << "1";
        QTest::newRow("never written") << "7" << false << "7";
        QTest::newRow("junk") << "dos" << false << "dos";
    }
    void repetirfin()
    {
        QFETCH(QString, mode);
        QFETCH(bool, plays);
        QFETCH(QString, after);
        FakeMediaPlayer player;
        MemorySettingsStore store;
        if (mode != QLatin1String("<ausente>"))
            put(store, QStringLiteral("Oseleccionada"), mode);
        QCOMPARE(configrep::repetirfin(&player, store), plays);
        QCOMPARE(player.calls, plays ? QStringList{u"play"_s} : QStringList{});
        QCOMPARE(stored(store, QStringLiteral("Oseleccionada")), after);
        // Without a player the store is still kept.
        QCOMPARE(configrep::repetirfin(nullptr, store), plays);
    }

    // The real INI file: written by one store, read back by a fresh one, as by the next start.
    void iniRoundTrip()
    {
        QTemporaryDir dir;
        {
            // The inner block ends this store before the file is looked at, so nothing below can
            // lean on values it still holds.
            IniSettingsStore store(dir.path());
            Valores v;
            v.slider1 = 0;
            v.slider2 = -9640;
            v.option1 = true;
            // This count is not expected back: the list of keys checked below has no place for it.
            v.text1 = QStringLiteral("3");
            QCOMPARE(applyAndWait(v, nullptr, store), std::optional<bool>(true));
            // Rep can also be saved alone; this call sets it to 1 after the other values are
            // written.
            QVERIFY(configrep::guardarrep(true, store));
        }
        const QString file = dir.filePath(QStringLiteral("TRAVOLEN.ini"));
        // Reading through QSettings proves that the group holds exactly these five keys; the raw
        // text below then pins the spelling of each line, such as True with a capital.
        QSettings ini(file, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("QUENTARIS"));
        QStringList keys = ini.childKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{u"Aregresar"_s, u"Balance"_s, u"Oseleccionada"_s, u"Rep"_s, u"Volumen"_s}));
        ini.endGroup();
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(raw.readAll());
        for (const char* line :
             {"[QUENTARIS]", "Volumen=-9000", "Balance=-9640", "Aregresar=True", "Oseleccionada=1", "Rep=1"})
            QVERIFY2(text.contains(QLatin1String(line)), line);

        const IniSettingsStore again(dir.path());
        const Valores back = configrep::cargarconfig(again);
        // The stored -9000 plus 9000 gives the slider position it started from.
        QCOMPARE(back.slider1, 0);
        QCOMPARE(back.slider2, -9640);
        QVERIFY(back.option1);
        QVERIFY(back.check1);
    }

    // A settings folder that cannot be made (its place is taken by a file) keeps nothing, and says so.
    void iniUnwritable()
    {
        QTemporaryDir dir;
        // A plain file in the folder's place blocks its creation without relying on permissions,
        // which an administrator account would bypass.
        const QString blocker = dir.filePath(QStringLiteral("ocupado"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        IniSettingsStore store(blocker);
        Valores v;
        QCOMPARE(applyAndWait(v, nullptr, store), std::optional<bool>(false));
        QVERIFY(!configrep::guardarrep(true, store));
        // The read gives back the default passed in, so the refused save must not linger in the
        // store as if it had been kept.
        QCOMPARE(store.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("Rep"),
                            QStringLiteral("0")),
                 QStringLiteral("0"));
    }
};

// No window system is needed, but the core application it creates supplies the event loop that
// applyAndWait depends on.
QTEST_GUILESS_MAIN(TestConfigrep)
#include "tst_configrep.moc"
