// The information windows on a real X server with a window manager, so that they get real frames:
// the credits window's outer height is measured on the frame the window manager drew around it.
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "info/Form1.h"
#include "info/acerca.h"
#include "ui_Form1.h"
#include "ui_acerca.h"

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
    frame.height = field(outer, QStringLiteral("Height")).toInt() + 2 * field(outer, QStringLiteral("Border width")).toInt();
    return frame;
}

// Tells whether a window was ever seen away from a point.
struct MoveWatch : QObject {
    MoveWatch(QWidget* w, QPoint centre) : window(w), centre(centre) { w->installEventFilter(this); }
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

}  // namespace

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
        QVERIFY(QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("windowmove"), QString::number(about->winId()),
                                   QStringLiteral("10"), QStringLiteral("10")}) == 0);
        QTRY_VERIFY(seen.movedAway);
        QTRY_COMPARE(about->frameGeometry().center(), centre);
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
        acerca* about = ctx.windows->show<acerca>();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QTest::mouseDClick(about, Qt::LeftButton, {}, QPoint(5, 440));
        Form1* credits = ctx.windows->find<Form1>();
        QVERIFY(credits);
        QVERIFY(QTest::qWaitForWindowExposed(credits));
        QTRY_VERIFY(frameOf(credits->winId()).framed);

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
};

QTEST_MAIN(TestInfoReal)
#include "tst_inforeal.moc"
