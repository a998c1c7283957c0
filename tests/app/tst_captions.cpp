// Every caption and label of every window shows whole with the font the program really uses.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "textfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

class TestCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void everyTextFitsItsBox_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name : {"frminicio", "fmrencode", "frmcompterm", "frmseldir", "frmnomdir", "frmerrorc"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyTextFitsItsBox()
    {
        QFETCH(QString, window);
        TestContext ctx;
        WindowRegistry& windows = *ctx.windows;
        windows.show<fmrencode>();
        QWidget* w = nullptr;
        if (window == "frminicio")
            w = windows.show<frminicio>();
        else if (window == "fmrencode")
            w = windows.show<fmrencode>();
        else if (window == "frmcompterm")
            w = windows.show<frmcompterm>();
        else if (window == "frmseldir")
            w = windows.show<frmseldir>();
        else if (window == "frmnomdir")
            w = windows.show<frmnomdir>();
        else if (window == "frmerrorc")
            w = windows.show<frmerrorc>();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QList<ClippedText> clipped = clippedTexts(w);
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
    }

    void theWalkerSeesAClippedText()
    {
        // The check itself must be able to fail: a caption wider than its box is found.
        QWidget window;
        auto* box = new QCheckBox(QStringLiteral("Usar el directorio del archivo origen(WAV)"), &window);
        box->setObjectName(QStringLiteral("chk"));
        box->setGeometry(0, 0, 120, 17);
        auto* label = new QLabel(QStringLiteral("Directorio de salida para el archivo MP3:"), &window);
        label->setGeometry(0, 20, 400, 17);
        window.show();
        const QList<ClippedText> clipped = clippedTexts(&window);
        QCOMPARE(clipped.size(), 1);
        QCOMPARE(clipped[0].object, QStringLiteral("chk"));
        QVERIFY(clipped[0].needed > clipped[0].available);
    }
};

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
