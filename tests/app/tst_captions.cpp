// Every caption and label of every window shows whole with the font the program really uses.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "info/Form1.h"
#include "info/acerca.h"
#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "player/frmarchivorep.h"
#include "player/frmayudarepaudio.h"
#include "player/frmrepconfig.h"
#include "textfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void everyTextFitsItsBox_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name : {"frminicio", "fmrencode", "frmcompterm", "frmseldir", "frmnomdir", "frmerrorc", "frmarchivorep",
                                 "frmayudarepaudio", "frmrepconfig", "acerca", "Form1", "Form1 revealed"})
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
        else if (window == "frmarchivorep")
            w = windows.show<frmarchivorep>();
        else if (window == "frmayudarepaudio")
            w = windows.show<frmayudarepaudio>();
        else if (window == "frmrepconfig")
            w = windows.show<frmrepconfig>();
        else if (window == "acerca")
            w = windows.show<acerca>();
        else if (window.startsWith("Form1"))
            w = windows.show<Form1>();
        if (window == "Form1 revealed") {
            // The lines under the box show only after a right code, typed as a user types it.
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto* box = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
            QVERIFY(box);
            const int closedHeight = w->height();
            QTest::keyClicks(box, QStringLiteral("pemu"));
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
            QTRY_VERIFY(w->height() > closedHeight);
        }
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
