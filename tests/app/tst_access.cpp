#include "accesscheck.h"
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "platform/filelist.h"
#include "platform/flatbutton.h"
#include "ui_fmrencode.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

namespace {

// A player with on-screen controls of its own, built after the main window's form as the real one is.
class PlayerWithControls : public FakeMediaPlayer {
public:
    explicit PlayerWithControls(QWidget* parent)
        : FakeMediaPlayer(parent)
        , m_controls(new QWidget)
    {
        auto* layout = new QHBoxLayout(m_controls);
        auto* play = new QPushButton(QStringLiteral("Reproducir"), m_controls);
        play->setObjectName(QStringLiteral("reproducir"));
        auto* position = new QSlider(Qt::Horizontal, m_controls);
        position->setObjectName(QStringLiteral("posicion"));
        position->setAccessibleName(QStringLiteral("Posición"));
        layout->addWidget(play);
        layout->addWidget(position);
    }
    QWidget* controls() override { return m_controls; }

private:
    QWidget* m_controls;
};

// The main window with something in every list, so the lists have entries to announce.
fmrencode* busyMainWindow(TestContext& ctx)
{
    ctx.touch(QStringLiteral("C:\\canto.wav"));
    ctx.touch(QStringLiteral("C:\\coro.wav"));
    fmrencode* main = ctx.windows->show<fmrencode>();
    main->form()->File1->selectAll();
    QTest::mouseClick(main->form()->cmspasarlista, Qt::LeftButton);
    main->form()->ProgressBar1->setMaximum(40);
    main->form()->ProgressBar1->setValue(12);
    return main;
}

QWidget* openWindow(TestContext& ctx, const QString& name)
{
    if (name == QLatin1String("frminicio"))
        return ctx.windows->show<frminicio>();
    fmrencode* main = busyMainWindow(ctx);
    if (name == QLatin1String("fmrencode"))
        return main;
    if (name == QLatin1String("frmcompterm"))
        return ctx.windows->show<frmcompterm>();
    if (name == QLatin1String("frmseldir"))
        return ctx.windows->show<frmseldir>();
    if (name == QLatin1String("frmnomdir")) {
        ctx.windows->show<frmseldir>();
        return ctx.windows->show<frmnomdir>();
    }
    if (name == QLatin1String("frmerrorc")) {
        ctx.windows->show<frmnomdir>();
        return ctx.windows->show<frmerrorc>();
    }
    return nullptr;
}

QString names(const QList<QWidget*>& widgets)
{
    QStringList out;
    for (const QWidget* w : widgets)
        out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return out.join(QStringLiteral(", "));
}

}  // namespace

class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void everyControlHasANameAndTheRightRole_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* window : {"frminicio", "fmrencode", "frmcompterm", "frmseldir", "frmnomdir", "frmerrorc"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }
    void everyControlHasANameAndTheRightRole()
    {
        QFETCH(QString, window);
        TestContext ctx;
        QWidget* shown = openWindow(ctx, window);
        QVERIFY(shown);
        const QStringList problems = accesscheck::problems(shown);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void mainWindow_listsAnnounceTheirEntries()
    {
        TestContext ctx;
        fmrencode* main = busyMainWindow(ctx);
        QAccessibleInterface* queue = QAccessible::queryAccessibleInterface(main->form()->List1);
        QCOMPARE(queue->text(QAccessible::Name), QStringLiteral("Archivos a comprimir"));
        QCOMPARE(queue->childCount(), 2);
        QCOMPARE(queue->child(0)->role(), QAccessible::ListItem);
        QCOMPARE(queue->child(0)->text(QAccessible::Name), QStringLiteral("canto.wav"));
        QCOMPARE(queue->child(1)->text(QAccessible::Name), QStringLiteral("coro.wav"));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(main->form()->ProgressBar1);
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 12);
    }

    void mainWindow_tabReachesEveryControlInReadingOrder()
    {
        TestContext ctx;
        ctx.context.makePlayer = [&ctx](QWidget* parent) {
            ctx.player = new PlayerWithControls(parent);
            return ctx.player;
        };
        fmrencode* main = ctx.windows->show<fmrencode>();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // The first control of the tab order takes the focus when the window opens.
        QTRY_COMPARE(QApplication::focusWidget(), main->form()->Drive1);

        // Frames left to right and top to bottom, and inside each frame the way its labels read. The
        // player's own controls, whatever they are, come as one group where the player sits.
        const QStringList reading = {
            QStringLiteral("Drive1"), QStringLiteral("Dir1"), QStringLiteral("File1"),
            QStringLiteral("cmspasarlista"), QStringLiteral("cmsborrarlista"), QStringLiteral("btnborrartodo"),
            QStringLiteral("List1"), QStringLiteral("cmbbitrate"), QStringLiteral("cmbderechos"),
            QStringLiteral("cmbmodo"), QStringLiteral("cmboriginal"), QStringLiteral("chkdirectorio"),
            QStringLiteral("btnseldir"), QStringLiteral("Text1"), QStringLiteral("cmdencode"),
            QStringLiteral("cmdstop"), QStringLiteral("cmdrepayuda"), QStringLiteral("cmdrepconfiguracion"),
            QStringLiteral("cmdrepopen"), QStringLiteral("MediaPlayer1"), QStringLiteral("lstrutacompleta"),
        };
        const QList<QWidget*> chain = accesscheck::tabChain(main);
        QStringList reached;
        for (QWidget* w : chain) {
            QWidget* slot = w;
            while (slot && !reading.contains(slot->objectName()))
                slot = slot->parentWidget();
            QVERIFY2(slot, qPrintable(QStringLiteral("unexpected stop: ") + names({w})));
            if (reached.isEmpty() || reached.last() != slot->objectName())
                reached << slot->objectName();
        }
        QCOMPARE(reached, reading);

        const QList<QWidget*> stops = accesscheck::tabStops(main);
        QList<QWidget*> missed;
        for (QWidget* w : stops) {
            if (!chain.contains(w))
                missed << w;
        }
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("never reached: ") + names(missed)));
    }

    void secondaryWindows_openOnTheirFirstControlAndTabInOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("frmseldir") << "frmseldir"
                                   << QStringList{"Drive1", "Dir1", "cmddirnuevo", "cmdcancelar", "cmdaceptar"};
        QTest::newRow("frmnomdir") << "frmnomdir" << QStringList{"cmdaceptar", "cmdcancelar", "Text1"};
        QTest::newRow("frmerrorc") << "frmerrorc" << QStringList{"Command1"};
        QTest::newRow("frmcompterm") << "frmcompterm" << QStringList{"cmdaceptar"};
    }
    void secondaryWindows_openOnTheirFirstControlAndTabInOrder()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, order);
        TestContext ctx;
        QWidget* shown = openWindow(ctx, window);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        QStringList reached;
        for (QWidget* w : accesscheck::tabChain(shown))
            reached << w->objectName();
        QCOMPARE(reached, order);
    }

    void mainWindow_frameAccessKeyTakesTheFocusIntoTheFrame()
    {
        TestContext ctx;
        fmrencode* main = ctx.windows->show<fmrencode>();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        main->form()->cmdencode->setFocus();
        // "&Selección de archivos a comprimir :" shows S as its access key.
        QTest::keyClick(main, Qt::Key_S, Qt::AltModifier);
        QVERIFY(main->form()->fra1->isAncestorOf(QApplication::focusWidget()));
    }

    void pictureButtons_workFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void pictureButtons_workFromTheKeyboard()
    {
        QFETCH(int, key);
        TestContext ctx;
        fmrencode* main = busyMainWindow(ctx);
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QCOMPARE(main->form()->List1->count(), 2);
        main->form()->btnborrartodo->setFocus();
        QTest::keyClick(main->form()->btnborrartodo, Qt::Key(key));
        QCOMPARE(main->form()->List1->count(), 0);
    }
};

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
