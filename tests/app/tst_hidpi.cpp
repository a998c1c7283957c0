#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "fakes/openwindow.h"
#include "info/acerca.h"
#include "output/frmseldir.h"
#include "platform/flatbutton.h"
#include "platform/picturelabel.h"
#include "platform/placement.h"
#include "ui_acerca.h"
#include "ui_fmrencode.h"

#include <QApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <algorithm>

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

// The part of an image that differs from its top-left pixel, the background.
QImage ink(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box.width() > 1 && box.height() > 1 ? image.copy(box) : image;
}

// A picture button's picture has as much fine detail on screen as its drawing has when rendered
// straight at twice the size. A drawing of straight, upright edges has none to show and is skipped.
void verifyButtonCrisp(FlatButton* button)
{
    QImage reference(button->size() * 2, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer svg(button->picture());
        QSizeF size = svg.defaultSize();
        size.scale(QSizeF(reference.size()), Qt::KeepAspectRatio);
        svg.render(&painter, QRectF(QPointF(0, 0), size));
    }
    const double expected = fineDetail(ink(reference));
    if (expected < 0.02)
        return;
    const QImage shot = button->grab().toImage();
    QCOMPARE(shot.size(), button->size() * 2);
    const double detail = fineDetail(ink(shot.convertToFormat(QImage::Format_ARGB32)));
    QVERIFY2(detail > expected / 2, qPrintable(QStringLiteral("%1: detail %2 on screen, %3 in its drawing")
                                                   .arg(button->objectName())
                                                   .arg(detail)
                                                   .arg(expected)));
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
        // The configuration window's pause and stop pictures are upright bars and a square, whose edges fall
        // on whole pixels at any scale: nothing there for this measure to find.
        for (const char* window : {"fmrencode", "frmcompterm", "frmarchivorep", "frmayudarepaudio", "acerca"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }
    void pictureButtons_areDrawnAtScreenResolution()
    {
        QFETCH(QString, window);
        TestContext ctx;
        QWidget* shown = openByName(ctx, window);
        QVERIFY(shown);
        const QList<FlatButton*> buttons = shown->findChildren<FlatButton*>();
        QVERIFY(!buttons.isEmpty());
        for (FlatButton* button : buttons)
            verifyButtonCrisp(button);
    }

    void aboutPictures_areDrawnAtScreenResolutionInsideTheirFrames()
    {
        TestContext ctx;
        auto* about = ctx.windows->show<acerca>();
        for (QLabel* box : {about->form()->Picture1, about->form()->Picture2}) {
            verifyCrisp(box);
            // The sunken frame stays two device-independent pixels wide: four real ones, round the picture.
            const QImage shot = box->grab().toImage();
            const int inset = 4;
            const QRgb picture = shot.pixel(shot.width() / 2, inset + 1);
            QVERIFY2(shot.pixel(shot.width() / 2, 1) != picture, qPrintable(box->objectName()));
            QVERIFY2(shot.pixel(1, shot.height() / 2) != shot.pixel(inset + 1, shot.height() / 2),
                     qPrintable(box->objectName()));
        }
    }

    void secondaryWindows_keepTheirSize_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QSize>("size");
        // Client areas in device-independent pixels, 15 twips each, as at scale 1.
        QTest::newRow("frmarchivorep") << "frmarchivorep" << QSize(440, 296);
        QTest::newRow("frmayudarepaudio")
            << "frmayudarepaudio"
            << QSize(std::max(360,
                              placement::titleBarWidth(QStringLiteral("Ayuda del reproductor de audio de TRAVOLEN "))),
                     176);
        QTest::newRow("frmrepconfig") << "frmrepconfig" << QSize(480, 202);
        QTest::newRow("acerca") << "acerca" << QSize(497, 468);
        QTest::newRow("Form1") << "Form1" << QSize(312, 258);
    }
    void secondaryWindows_keepTheirSize()
    {
        QFETCH(QString, window);
        QFETCH(QSize, size);
        TestContext ctx;
        QWidget* shown = openByName(ctx, window);
        QVERIFY(shown);
        if (window == QLatin1String("Form1"))
            QCOMPARE(shown->width(), size.width());  // its height is set at run time, frame included
        else
            QCOMPARE(shown->size(), size);
        // Every control stays inside the window, where the scale would push a layout out of it.
        for (QWidget* child : shown->findChildren<QWidget*>()) {
            if (child->parentWidget() == shown && child->isVisibleTo(shown))
                QVERIFY2(QRect(QPoint(0, 0), size).contains(child->geometry()), qPrintable(child->objectName()));
        }
        QCOMPARE(shown->grab().size(), shown->size() * 2);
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
