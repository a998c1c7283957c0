#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "output/frmseldir.h"
#include "platform/flatbutton.h"
#include "platform/picturelabel.h"
#include "ui_fmrencode.h"

#include <QApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

namespace {

// Share of pixels that a picture at half the resolution, blown up smoothly, cannot reproduce. A picture
// drawn at the screen's own resolution has such detail along its edges; a blown-up bitmap has none.
double fineDetail(const QImage& shot)
{
    const QImage image = shot.convertToFormat(QImage::Format_ARGB32);
    const QImage half = image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage back = half.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int detailed = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = back.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))})
                > 32)
                ++detailed;
        }
    }
    return double(detailed) / (image.width() * image.height());
}

void verifyCrisp(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    QCOMPARE(shot.size(), widget->size() * 2);
    const double detail = fineDetail(shot);
    const QString why = QStringLiteral("%1: only %2 of its pixels show detail finer than 1 logical pixel");
    QVERIFY2(detail > 0.03, qPrintable(why.arg(widget->objectName()).arg(detail)));
}

}  // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        travolenInitResources();
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    void splash_keepsItsSizeAndShowsItsArtSharpAndInColour()
    {
        TestContext ctx;
        frminicio* splash = ctx.windows->show<frminicio>();
        QCOMPARE(splash->size(), QSize(429, 258));  // in device-independent pixels, as at scale 1
        auto* art = splash->findChild<PictureLabel*>(QStringLiteral("Image1"));
        QVERIFY(art);
        verifyCrisp(art);

        // The art at twice the size, drawn straight from the SVG, is what the screen must show.
        QImage expected(860, 520, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::black);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer(QStringLiteral(":/pictures/titulo.svg")).render(&painter, QRectF(0, 0, 860, 520));
        }
        const QImage shot = art->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int off = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb a = shot.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24)
                    ++off;
            }
        }
        // Disabled windows grey their pictures out; this one keeps its colours.
        QVERIFY2(off < shot.width() * shot.height() / 100, qPrintable(QStringLiteral("%1 pixels differ").arg(off)));
    }

    void pictureButtons_areDrawnAtScreenResolution_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("fmrencode") << "fmrencode";
        QTest::newRow("frmcompterm") << "frmcompterm";
    }
    void pictureButtons_areDrawnAtScreenResolution()
    {
        QFETCH(QString, window);
        TestContext ctx;
        fmrencode* main = ctx.windows->show<fmrencode>();
        QWidget* shown = main;
        if (window == QLatin1String("frmcompterm"))
            shown = ctx.windows->show<frmcompterm>();
        const QList<FlatButton*> buttons = shown->findChildren<FlatButton*>();
        QVERIFY(!buttons.isEmpty());
        for (FlatButton* button : buttons)
            verifyCrisp(button);
    }

    void mainWindow_keepsItsLayout()
    {
        TestContext ctx;
        fmrencode* main = ctx.windows->show<fmrencode>();
        // Positions stay in device-independent pixels: 15 twips each, whatever the scale.
        QCOMPARE(main->form()->centralwidget->minimumSize(), QSize(792, 455));
        QCOMPARE(main->form()->cmdencode->geometry(), QRect(32, 32, 53, 53));
        QCOMPARE(main->form()->Fra7->geometry(), QRect(520, 352, 265, 97));
    }
};

int main(int argc, char* argv[])
{
    // Everything here is about a screen of twice the usual density.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHiDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
