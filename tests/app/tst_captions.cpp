// Every caption and label of every window shows whole with the font the program really uses.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "fakes/openwindow.h"
#include "platform/dialogs.h"
#include "platform/placement.h"
#include "player/frmarchivorep.h"
#include "textfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <QPushButton>
#include <QTest>
#include <cstdlib>

using namespace Qt::StringLiterals;

class TestCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void everyTextFitsItsBox_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"frminicio", "fmrencode", "frmcompterm", "frmseldir", "frmnomdir", "frmerrorc", "frmarchivorep",
              "frmayudarepaudio", "frmrepconfig", "acerca", "Form1", "Form1 revealed"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyTextFitsItsBox()
    {
        QFETCH(QString, window);
        TestContext ctx;
        ctx.windows->show<fmrencode>();
        QWidget* w = openByName(ctx, window == u"Form1 revealed"_s ? QStringLiteral("Form1") : window);
        QVERIFY(w);
        if (window == u"Form1 revealed"_s) {
            // The lines under the box show only after a right code, typed as a user types it.
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto* box = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
            QVERIFY(box);
            const int closedHeight = w->height();
            QTest::keyClicks(box, QStringLiteral("pemu"));
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
            QTRY_VERIFY(w->height() > closedHeight);
        }
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QList<ClippedText> clipped = clippedTexts(w);
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
    }

    // A window is at least as wide as the title bar its whole title needs: the window manager cuts
    // a longer title in the middle ("Archivo o… valido(a)").
    void titlesShowWhole_helpWindow()
    {
        TestContext ctx;
        QWidget* help = openByName(ctx, QStringLiteral("frmayudarepaudio"));
        QVERIFY(help);
        QVERIFY(help->width() >= placement::titleBarWidth(help->windowTitle()));
        // The laid-out contents stay together in the middle of the wider window.
        QRect contents;
        for (QWidget* child : help->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            contents |= child->geometry();
        QVERIFY(std::abs(contents.left() - (help->width() - contents.right() - 1)) <= 16);
    }

    void titlesShowWhole_messageBox()
    {
        // The picker's "Aceptar" with no file chosen: a one-line message under a long title.
        TestContext ctx;
        QtDialogs real;
        ctx.context.dialogs = &real;
        auto* picker = ctx.windows->show<frmarchivorep>();
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        QString title;
        int width = 0;
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            title = box->windowTitle();
            width = box->width();
            QTest::keyClick(box, Qt::Key_Return);
        });
        user.start();
        QTest::mouseClick(picker->findChild<QWidget*>(QStringLiteral("btnaceptar")), Qt::LeftButton);
        QTRY_VERIFY(!title.isEmpty());
        user.stop();
        QCOMPARE(title, QStringLiteral("Archivo o ruta no valido(a)"));
        QVERIFY2(width >= placement::titleBarWidth(title),
                 qPrintable(QStringLiteral("%1 < %2").arg(width).arg(placement::titleBarWidth(title))));
        ctx.context.dialogs = &ctx.dialogs;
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
