// Windows on a real X server with a window manager, so that they get real frames: the credits
// window's outer height and the centred windows' places are measured on the frame the window manager
// drew around them.
#include "app/frminicio.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "info/Form1.h"
#include "info/acerca.h"
#include "output/foldercreation.h"
#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "output/outputfolder.h"
#include "player/frmarchivorep.h"
#include "player/frmrepconfig.h"
#include "teststep.h"
#include "ui_Form1.h"
#include "ui_acerca.h"

#include <cstdlib>

#include <QScreen>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

QString xwininfo(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), args);
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString field(const QString& text, const QString& name)
{
    const QRegularExpression re(QRegularExpression::escape(name) + QStringLiteral(":\\s*(\\S+)"));
    return re.match(text).captured(1);
}

// The window the window manager put around a client: its ancestor just below the root.
struct XFrame {
    bool framed = false;  // a window manager window stands between the client and the root
    QRect outer;          // on the screen, borders included
    int height = -1;      // outer height in pixels, borders included
    int clientHeight = -1;
    int clientWidth = -1;
};

XFrame frameOf(WId client)
{
    XFrame frame;
    QString id = QStringLiteral("0x%1").arg(client, 0, 16);
    const QString own = xwininfo({QStringLiteral("-id"), id});
    frame.clientHeight = field(own, QStringLiteral("Height")).toInt();
    frame.clientWidth = field(own, QStringLiteral("Width")).toInt();
    for (int depth = 0; depth < 10; ++depth) {
        const QString tree = xwininfo({QStringLiteral("-tree"), QStringLiteral("-id"), id});
        const QRegularExpression root(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
        const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
        const QString rootId = root.match(tree).captured(1);
        const QString parentId = parent.match(tree).captured(1);
        if (parentId.isEmpty())
            return XFrame();
        if (parentId == rootId)
            break;
        frame.framed = true;
        id = parentId;
    }
    const QString outer = xwininfo({QStringLiteral("-id"), id});
    const int border = field(outer, QStringLiteral("Border width")).toInt();
    frame.height = field(outer, QStringLiteral("Height")).toInt() + 2 * border;
    frame.outer = QRect(field(outer, QStringLiteral("Absolute upper-left X")).toInt() - border,
                        field(outer, QStringLiteral("Absolute upper-left Y")).toInt() - border,
                        field(outer, QStringLiteral("Width")).toInt() + 2 * border, frame.height);
    return frame;
}

// Tells whether a window was ever seen away from a point.
struct MoveWatch : QObject {
    MoveWatch(QWidget* w, QPoint centre)
        : window(w)
        , centre(centre)
    {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move && window->frameGeometry().center() != centre)
            movedAway = true;
        return false;
    }
    QWidget* window;
    QPoint centre;
    bool movedAway = false;
};

enum class Centred { Picker, PlayerConfig, FolderChooser, FolderName, OutputError, BatchEnd };

// The chooser opens on the output folder of its owner, as the main window's flow opens it.
struct Owner : OutputFolderOwner {
    QString outputFolder() const override { return folder; }
    void setOutputFolder(const QString& chosen) override { folder = chosen; }
    QString folder = QStringLiteral("C:\\");
};

QWidget* showCentred(TestContext& ctx, Centred which, Owner& owner, std::unique_ptr<OutputFolderFlow>& flow)
{
    switch (which) {
    case Centred::Picker:
        return ctx.windows->show<frmarchivorep>();
    case Centred::PlayerConfig:
        return ctx.windows->show<frmrepconfig>();
    case Centred::FolderChooser:
        flow = std::make_unique<OutputFolderFlow>(ctx.context, owner, nullptr);
        return flow->openChooser();
    case Centred::FolderName:
        return ctx.windows->show<frmnomdir>();
    case Centred::OutputError:
        return ctx.windows->show<frmerrorc>();
    case Centred::BatchEnd:
        return ctx.windows->show<frmcompterm>();
    }
    return nullptr;
}

// Whether a window's frame stands in the middle of the area; an odd size leaves half a pixel over.
bool inTheMiddle(const QRect& frame, const QRect& area)
{
    const auto doubledCentre = [](const QRect& r) { return QPoint(2 * r.x() + r.width(), 2 * r.y() + r.height()); };
    const QPoint off = doubledCentre(frame) - doubledCentre(area);
    return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
}

// Opens the credits window the hidden way, from the about window, and waits until it is framed.
Form1* openCredits(TestContext& ctx)
{
    acerca* about = ctx.windows->show<acerca>();
    if (!QTest::qWaitForWindowExposed(about))
        return nullptr;
    QTest::mouseDClick(about, Qt::LeftButton, {}, QPoint(5, 440));
    Form1* credits = ctx.windows->find<Form1>();
    if (!credits || !QTest::qWaitForWindowExposed(credits))
        return nullptr;
    return QTest::qWaitFor([credits] { return frameOf(credits->winId()).framed; }) ? credits : nullptr;
}

bool moveWithWindowManager(QWidget* w, int x, int y)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(w->winId()),
                                                         QString::number(x), QString::number(y)})
           == 0;
}

// Types the code and reveals the credits; the revealed frame, title bar and borders included, must
// end up whole above the bottom of the screen.
void revealOnScreen(Form1* credits, const QRect& screen)
{
    QTest::keyClicks(credits->form()->Text1, QStringLiteral("pemu"));
    QTest::mouseClick(credits->form()->Command1, Qt::LeftButton);
    QTRY_COMPARE(frameOf(credits->winId()).height, 4200 / 15);
    QTRY_VERIFY2(frameOf(credits->winId()).outer.bottom() <= screen.bottom(),
                 qPrintable(QStringLiteral("frame %1..%2 on a screen ending at %3")
                                .arg(frameOf(credits->winId()).outer.top())
                                .arg(frameOf(credits->winId()).outer.bottom())
                                .arg(screen.bottom())));
}

}  // namespace

Q_DECLARE_METATYPE(Centred)

class TestInfoReal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        travolenInitResources();
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs a real X server");
    }

    void aboutWindow_clientArea()
    {
        TestContext ctx;
        acerca* about = ctx.windows->show<acerca>();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QTRY_VERIFY(frameOf(about->winId()).framed);
        const XFrame frame = frameOf(about->winId());
        QCOMPARE(frame.clientWidth, 497);
        QCOMPARE(frame.clientHeight, 468);
    }

    // Moved by the window manager (as a drag would), the window goes back to the centre of the screen.
    void aboutWindow_cannotBeMoved()
    {
        TestContext ctx;
        acerca* about = ctx.windows->show<acerca>();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QTRY_VERIFY(frameOf(about->winId()).framed);
        const QPoint centre = about->screen()->availableGeometry().center();
        QTRY_COMPARE(about->frameGeometry().center(), centre);
        MoveWatch seen(about, centre);
        QVERIFY(
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(about->winId()),
                                                          QStringLiteral("10"), QStringLiteral("10")})
            == 0);
        QTRY_VERIFY(seen.movedAway);
        QTRY_COMPARE(about->frameGeometry().center(), centre);
    }

    // Centred windows are centred with the frame the window manager gives them (a title bar above
    // all), not with their client area alone; the windows that cannot be moved stay there.
    void centredWindows_frameInTheMiddle_data()
    {
        QTest::addColumn<Centred>("which");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("titled");
        QTest::newRow("file picker") << Centred::Picker << false << true;
        QTest::newRow("player configuration") << Centred::PlayerConfig << false << true;
        QTest::newRow("output folder chooser") << Centred::FolderChooser << false << true;
        QTest::newRow("new folder name") << Centred::FolderName << false << true;
        QTest::newRow("output folder error") << Centred::OutputError << true << true;
        QTest::newRow("end of the batch, frameless") << Centred::BatchEnd << true << false;
    }
    void centredWindows_frameInTheMiddle()
    {
        QFETCH(Centred, which);
        QFETCH(bool, pinned);
        QFETCH(bool, titled);
        TestContext ctx;
        Owner owner;
        std::unique_ptr<OutputFolderFlow> flow;
        QWidget* w = showCentred(ctx, which, owner, flow);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(frameOf(w->winId()).framed);
        const QRect area = w->screen()->availableGeometry();
        QTRY_VERIFY2(inTheMiddle(frameOf(w->winId()).outer, area),
                     qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                                    .arg(frameOf(w->winId()).outer.x())
                                    .arg(frameOf(w->winId()).outer.y())
                                    .arg(frameOf(w->winId()).outer.width())
                                    .arg(frameOf(w->winId()).outer.height())));
        QCOMPARE(frameOf(w->winId()).outer.height() > w->height(), titled);

        QVERIFY(moveWithWindowManager(w, 20, 30));
        if (pinned) {
            QTest::qWait(300);
            QTRY_VERIFY(inTheMiddle(frameOf(w->winId()).outer, area));
        } else {
            // A window the user moved stays where it was put.
            QTRY_VERIFY(!inTheMiddle(frameOf(w->winId()).outer, area));
            const QPoint moved = frameOf(w->winId()).outer.topLeft();
            QTest::qWait(300);
            QCOMPARE(frameOf(w->winId()).outer.topLeft(), moved);
        }
    }

    void credits_outerHeights_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("first code") << QStringLiteral("mirlobajonieve4u");
        QTest::newRow("second code") << QStringLiteral("pemu");
    }
    void credits_outerHeights()
    {
        QFETCH(QString, code);
        TestContext ctx;
        Form1* credits = openCredits(ctx);
        QVERIFY(credits);

        // 1095 twips: the row of the box and "Información", title bar and borders included.
        QTRY_COMPARE(frameOf(credits->winId()).height, 1095 / 15);
        const XFrame collapsed = frameOf(credits->winId());
        QVERIFY2(collapsed.height > collapsed.clientHeight, "the window manager drew no frame");
        QVERIFY(credits->form()->Command1->geometry().bottom() < collapsed.clientHeight);
        QVERIFY(credits->form()->Label1->y() >= collapsed.clientHeight);

        QTest::keyClicks(credits->form()->Text1, code);
        QTest::mouseClick(credits->form()->Command1, Qt::LeftButton);
        // 4200 twips: the whole layout.
        QTRY_COMPARE(frameOf(credits->winId()).height, 4200 / 15);
        const XFrame revealed = frameOf(credits->winId());
        QVERIFY(credits->form()->Command2->geometry().bottom() < revealed.clientHeight);
        QVERIFY(credits->form()->Text1->text().isEmpty());
    }

    // Opened low on the screen, the revealed window moves up until its frame, title bar and borders
    // included, is whole on the screen; the short window stays where it was while it still fits.
    void credits_revealedLowStaysOnScreen()
    {
        TestContext ctx;
        Form1* credits = openCredits(ctx);
        QVERIFY(credits);
        QTRY_COMPARE(frameOf(credits->winId()).height, 1095 / 15);

        const QRect screen = credits->screen()->geometry();
        const int lowTop = screen.bottom() - 1095 / 15 - 10;
        QVERIFY(moveWithWindowManager(credits, 300, lowTop));
        // The tool moves the client; its frame's title bar stands above it.
        QTRY_VERIFY(frameOf(credits->winId()).outer.top() > lowTop - 40);
        const int left = frameOf(credits->winId()).outer.left();

        STEP(revealOnScreen(credits, screen));
        // Settled there: nothing moves it back down.
        QTest::qWait(300);
        const XFrame settled = frameOf(credits->winId());
        QVERIFY(settled.outer.bottom() <= screen.bottom());
        QVERIFY(settled.outer.top() >= screen.top());
        QCOMPARE(settled.outer.left(), left);
    }

    // On a short screen the window manager puts the credits window low by itself, beside the about
    // window; revealed there, it still moves up until its whole frame is on the screen.
    void credits_placedLowByTheWindowManager()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (screen.height() > 900)
            QSKIP("needs a short screen: run with TRAVOLEN_XSCREEN=1280x900x24");
        // The main window fills the top of the screen, so the only free room left is below.
        QWidget main;
        main.setWindowTitle(QStringLiteral("TRAVOLEN Por QUENTARIS"));
        main.setGeometry(0, 0, screen.width(), screen.height() * 3 / 4);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        TestContext ctx;
        Form1* credits = openCredits(ctx);
        QVERIFY(credits);
        QTRY_COMPARE(frameOf(credits->winId()).height, 1095 / 15);
        const XFrame placed = frameOf(credits->winId());
        QVERIFY2(placed.outer.top() + 4200 / 15 > screen.bottom() + 1,
                 qPrintable(QStringLiteral("placed at %1, too high to matter").arg(placed.outer.top())));

        STEP(revealOnScreen(credits, screen));
        QCOMPARE(frameOf(credits->winId()).outer.left(), placed.outer.left());
    }
};

QTEST_MAIN(TestInfoReal)
#include "tst_inforeal.moc"
