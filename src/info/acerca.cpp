#include "info/acerca.h"

#include "info/Form1.h"
#include "info/systemtext.h"
#include "platform/dialogs.h"
#include "platform/placement.h"
#include "ui_acerca.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QTimer>

namespace {

bool inkFits(const QFont& font, const QString& text, const QSize& box)
{
    // Drawn from the top-left corner: the ink starts at the ascent plus its own (negative) top.
    const QFontMetrics metrics(font);
    const QRect ink = metrics.tightBoundingRect(text);
    return ink.left() >= 0 && metrics.horizontalAdvance(text) <= box.width() && ink.right() < box.width()
           && metrics.ascent() + ink.top() >= 0 && metrics.ascent() + ink.bottom() < box.height();
}

}  // namespace

QFont acerca::titleFont(const QString& text, const QSize& box)
{
    // 20.25 points at 96 dots per inch. A narrow face of the same spirit stands in for the original
    // display face where that one is missing.
    QFont font;
    font.setFamilies({QStringLiteral("Abadi MT Condensed"), QStringLiteral("Bebas Neue"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setWeight(QFont::Normal);
    font.setPixelSize(27);
    while (font.pixelSize() > 6 && !inkFits(font, text, box))
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

acerca::acerca(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , ui(new Ui::acerca)
{
    ui->setupUi(this);
    // Fixed single border without minimise and maximise boxes.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    placement::fixAndCentre(this, 7455, 7020);

    ui->Label3->setFont(titleFont(ui->Label3->text(), ui->Label3->size()));
    // Sized to their pictures: each inside a two-pixel sunken border.
    ui->Picture2->setPicture(QStringLiteral(":/pictures/titulo.svg"), QSize(430, 260), Qt::black);
    ui->Picture1->setPicture(QStringLiteral(":/pictures/logo_quentaris.svg"), QSize(320, 240), Qt::black);

    connect(ui->btnaceptar, &FlatButton::pressReport, this, &acerca::btnaceptar_Click);
    connect(ui->btnsistema, &FlatButton::pressReport, this, &acerca::btnsistema_Click);
    connect(ui->btnderechos, &FlatButton::pressReport, this, &acerca::btnderechos_Click);
}

acerca::~acerca() = default;

void acerca::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Labels and pictures pass their double-clicks on to the window; only the bare surface counts.
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint()))
        m_context.windows->show<Form1>();
    event->accept();
}

void acerca::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placement::centre(this);
}

void acerca::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window cannot be moved: wherever it is dragged, it goes back to the centre. The frame may
    // have grown since the last centring (a window manager decorates it late), so it is centred anew.
    if (!isVisible())
        return;
    QTimer::singleShot(0, this, [this] { placement::centre(this); });
}

void acerca::btnaceptar_Click()
{
    close();
}

void acerca::btnsistema_Click()
{
    const SystemTexts texts = sistema::read(*m_context.system, QLocale());
    ui->Label1->setText(texts.label1);
    ui->Label2->setText(texts.label2);
    ui->Label7->setText(texts.label7);
}

void acerca::btnderechos_Click()
{
    m_context.dialogs->message(Dialogs::Icon::None,
                               QStringLiteral("Microsoft, Windows son marcas registradas de Microsoft Corp."),
                               QStringLiteral("Acerca de derechos..."));
}
