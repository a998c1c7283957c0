// The system text rule of the about window, on the fake and the real system information.
#include "infotest.h"

using namespace Qt::StringLiterals;

// Three of the tests run on tables of fixed input and the last one on the machine itself.
// sistema::texts is checked as a plain rule from numbers and a locale to label texts,
// sistema::read through a fake that logs what it is asked, and releaseNumbers as the parser that
// turns a release string into a version and a build.
class TestSystemInfo : public QObject {
    Q_OBJECT
private slots:
    // The program's pictures and its dialog font, as at start-up.
    void initTestCase() { travolenInitResources(); }

    // ---- The system text rule ----

    void systemTexts_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<float>("version");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("label1");
        QTest::addColumn<QString>("label2");
        const QString year = QStringLiteral("Sistema Operativo Fabricado En El Año De: ");
        QTest::newRow("95/98, 4, 950") << 1 << 4.0f << 950 << "en_US"
                                       << "Sistema:Windows 95 ó 98, ver.4" << year + u"950"_s;
        // The locale decides the decimal sign, and the version prints in its short form. A float
        // 4.1 widened to double is 4.0999999..., so printing it that way would break this row and
        // the next.
        QTest::newRow("95/98, 4.1, point") << 1 << 4.1f << 2222 << "en_US"
                                           << "Sistema:Windows 95 ó 98, ver.4.1" << year + u"2222"_s;
        QTest::newRow("95/98, 4.1, comma") << 1 << 4.1f << 2222 << "es_ES"
                                           << "Sistema:Windows 95 ó 98, ver.4,1" << year + u"2222"_s;
        QTest::newRow("NT, 4, 1381") << 2 << 4.0f << 1381 << "en_US"
                                     << "Sistema:Windows NT, ver.4" << year + u"1381"_s;
        // A build grouped the German way would read 19.045. The plain digits expected here keep
        // the build out of the locale's number format.
        QTest::newRow("NT, 10, 19045, comma") << 2 << 10.0f << 19045 << "de_DE"
                                              << "Sistema:Windows NT, ver.10" << year + u"19045"_s;
        QTest::newRow("NT, 6.1, negative build") << 2 << 6.1f << -3 << "en_US"
                                                 << "Sistema:Windows NT, ver.6.1" << year + u"-3"_s;
        QTest::newRow("undefined") << 0 << 4.0f << 950 << "en_US"
                                   << "Sistema:Indefinido" << year + u"Indefinido"_s;
        // A code outside 0, 1 and 2 leaves both labels with their prefix alone, although a version
        // and a build are at hand. This differs from code 0, which puts the word Indefinido there.
        QTest::newRow("code 3") << 3 << 4.0f << 950 << "en_US"
                                << "Sistema:" << year;
        QTest::newRow("code -1") << -1 << 4.0f << 950 << "es_ES"
                                 << "Sistema:" << year;
    }
    void systemTexts()
    {
        QFETCH(int, platform);
        QFETCH(float, version);
        QFETCH(int, build);
        QFETCH(QString, locale);
        QFETCH(QString, label1);
        QFETCH(QString, label2);
        // The column is an int because QFETCH needs the very type given to addColumn. The code is
        // narrowed only here, and the values used, -1 to 3, all fit.
        const SystemTexts texts = sistema::texts(qint16(platform), version, build, QLocale(locale));
        QCOMPARE(texts.label1, label1);
        QCOMPARE(texts.label2, label2);
        QCOMPARE(texts.label7, QStringLiteral("Su Sistema Es:"));
    }

    // Only a family that names a version reads it, then the build; every other code is one read.
    void systemReads_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QStringList>("reads");
        QTest::newRow("95/98") << 1 << QStringList{u"platform"_s, u"version"_s, u"build"_s};
        QTest::newRow("NT") << 2 << QStringList{u"platform"_s, u"version"_s, u"build"_s};
        QTest::newRow("undefined") << 0 << QStringList{u"platform"_s};
        QTest::newRow("code 3") << 3 << QStringList{u"platform"_s};
    }
    void systemReads()
    {
        QFETCH(int, platform);
        QFETCH(QStringList, reads);
        FakeSystemInfo info;
        info.platformCode = qint16(platform);
        // The returned texts don't matter here. The fake's log is the result, and comparing lists
        // checks the order of the reads as well as their number.
        sistema::read(info, QLocale::c());
        QCOMPARE(info.reads, reads);
    }

    // The first two parts form a decimal number, so 4.10 gives 4.1. The build is the run of digits
    // that opens the third part: 133+ext gives 133 and 0-18-amd64 gives 0. A part that is missing
    // or not a number counts as 0.
    void releaseNumbers_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<float>("version");
        QTest::addColumn<int>("build");
        QTest::newRow("windows 10") << "10.0.19045" << 10.0f << 19045;
        QTest::newRow("windows 98") << "4.10.2222" << 4.1f << 2222;
        QTest::newRow("debian kernel") << "6.1.0-18-amd64" << 6.1f << 0;
        QTest::newRow("kernel with patch") << "5.15.133+ext" << 5.15f << 133;
        QTest::newRow("major only") << "7" << 7.0f << 0;
        QTest::newRow("garbage") << "x.y" << 0.0f << 0;
    }
    void releaseNumbers()
    {
        QFETCH(QString, release);
        QFETCH(float, version);
        QFETCH(int, build);
        // The leading :: is needed: inside this class the bare name finds the test slot, not the
        // free function.
        const ReleaseNumbers numbers = ::releaseNumbers(release);
        QCOMPARE(numbers.version, version);
        QCOMPARE(numbers.build, build);
    }

    // Here, on a system of neither family, the service says so instead of posing as Windows.
    void realService_isTruthful()
    {
        QtSystemInfo info;
#ifdef Q_OS_WIN
        QCOMPARE(info.platform(), qint16(SystemInfo::WindowsNT));
#else
        QCOMPARE(info.platform(), qint16(SystemInfo::Undefined));
#endif
        QCOMPARE(info.version(), ::releaseNumbers(QSysInfo::kernelVersion()).version);
        // Zero is what an unreadable release gives, so this shows that the running kernel's own
        // string was understood.
        QVERIFY(info.version() > 0);
    }
};

QTEST_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
