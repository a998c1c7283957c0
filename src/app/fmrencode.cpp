#include "app/fmrencode.h"

#include "compression/encodersettings.h"
#include "output/outputfolder.h"
#include "platform/accessiblevalue.h"
#include "platform/encodercomponent.h"
#include "platform/filesystem.h"
#include "platform/folderlist.h"
#include "platform/mediaplayercomponent.h"
#include "platform/placement.h"
#include "ui_fmrencode.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

using placement::Twip;
// The maker's support page, shown in the status bar.
const char SupportPage[] = "www.travolen.example";

}  // namespace

fmrencode::fmrencode(AppContext& context, QWidget* parent)
    : QMainWindow(parent)
    , m_context(context)
    , ui(new Ui::fmrencode)
{
    ui->setupUi(this);
    setAccessibleValueText(ui->ProgressBar1, accessiblevalue::percent);
    // Every secondary window from here on belongs to this one.
    if (m_context.windows)
        m_context.windows->setOwner(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/travolen.svg")));

    // The central area is laid out by position; the status bar below it is bound to the bottom edge.
    ui->centralwidget->setMinimumSize(11880 / Twip, 6825 / Twip);
    buildStatusBar();

    // A screen reader meets the typing box of an option list on its own; it carries the list's name.
    for (QComboBox* list : {ui->cmbbitrate, ui->cmbderechos, ui->cmbmodo, ui->cmboriginal})
        list->lineEdit()->setAccessibleName(list->accessibleName());

    ui->File1->setFileSystem(m_context.files);

    if (m_context.makeEncoder)
        m_encoder = m_context.makeEncoder();
    if (m_context.makePlayer) {
        m_player = m_context.makePlayer(ui->MediaPlayer1);
        if (m_player && m_player->controls()) {
            auto* layout = new QVBoxLayout(ui->MediaPlayer1);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(m_player->controls());
            placePlayerInTabOrder();
        }
    }

    connect(ui->mnuarchivosalir, &QAction::triggered, this, [this] {
        // A disabled menu takes neither clicks nor its shortcut.
        if (ui->mnuarchivo->isEnabled())
            salir();
    });
    connectSettings();
    connectQueue();
    connectBatch();
    connectOutput();
    connectPlayer();
    connectPlayerConfig();
    connectInfo();

    const QSize client(11880 / Twip, 7215 / Twip);
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
    // Placed by the program, near the top-left corner: its client area at 60, 840 twips.
    move(60 / Twip, 840 / Twip - menuBar()->sizeHint().height());
}

fmrencode::~fmrencode()
{
    // The encoder goes first: it removes any half-written MP3 when destroyed mid-file.
    m_encoder.reset();
}

void fmrencode::placePlayerInTabOrder()
{
    // Made after the form, the player's controls would come last in the tab order; they belong after
    // the panel's buttons, where they sit, and before the full-path list below them.
    QWidget* controls = m_player->controls();
    QList<QWidget*> stops;
    for (QWidget* w = controls->nextInFocusChain(); w != controls; w = w->nextInFocusChain()) {
        if (controls->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops << w;
    }
    QWidget* previous = ui->cmdrepopen;
    for (QWidget* w : std::as_const(stops)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    QWidget::setTabOrder(previous, ui->lstrutacompleta);
}

void fmrencode::load()
{
    // 1. The encoder's start values; every batch replaces them before each file.
    if (EncoderComponent* encoder = m_encoder.get()) {
        encoder->setBitRate(48);
        encoder->setDownMixOff(true);
        encoder->setCopyright(false);
        encoder->setOriginal(true);
    }
    // 2, 3. The file browser starts at C:\; the folder change moves the file list with it.
    ui->File1->setPattern(QStringLiteral("*.wav"));
    // No usable C: here: the current drive's root instead, else any drive that is ready.
    openFirstReady(ui->Dir1, *m_context.files, {QStringLiteral("C:\\")});
    ui->Drive1->setDrive(QString(m_context.files->currentDrive()) + u':');
    // 4. Stored positions.
    bitrate = EncodeSettings::StartPositions.bitrate;
    modo = EncodeSettings::StartPositions.modo;
    derechos = EncodeSettings::StartPositions.derechos;
    original = EncodeSettings::StartPositions.original;
    // 5. The option lists, each showing its stored position.
    mp3encoder::llenarbitrate(ui->cmbbitrate, bitrate);
    mp3encoder::llenarderechos(ui->cmbderechos, derechos);
    mp3encoder::llenarmodo(ui->cmbmodo, modo);
    mp3encoder::llenaroriginal(ui->cmboriginal, original);
    // 6. The default output folder.
    mp3encoder::crearmusica(*m_context.files);
}

namespace {

// Runs a step just before a widget loses the focus, ahead of the widget's own handling.
class BeforeFocusOut : public QObject {
public:
    BeforeFocusOut(QWidget* widget, std::function<void()> step)
        : QObject(widget)
        , m_step(std::move(step))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            m_step();
        return false;
    }

private:
    std::function<void()> m_step;
};

}  // namespace

void fmrencode::connectSettings()
{
    connect(ui->cmbbitrate, &QComboBox::activated, this,
            [this] { bitrate = mp3encoder::selectedPosition(ui->cmbbitrate); });
    // Typed text is never a bit rate: leaving the field shows the rate in use again. Done before the
    // list's own handling, which would otherwise take a typed text that matches an entry as a pick.
    new BeforeFocusOut(ui->cmbbitrate, [this] {
        if (bitrate >= 0 && bitrate < ui->cmbbitrate->count()
            && ui->cmbbitrate->currentText() != ui->cmbbitrate->itemText(bitrate)) {
            ui->cmbbitrate->setCurrentIndex(bitrate);
            ui->cmbbitrate->setEditText(ui->cmbbitrate->itemText(bitrate));
        }
    });
    const auto follow = [this](QComboBox* list, qint16* stored) {
        const auto store = [list, stored] { *stored = mp3encoder::selectedPosition(list); };
        connect(list, &QComboBox::activated, this, store);
        connect(list, &QComboBox::editTextChanged, this, store);
    };
    follow(ui->cmbderechos, &derechos);
    follow(ui->cmbmodo, &modo);
    follow(ui->cmboriginal, &original);
}

void fmrencode::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(390 / Twip);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(8.25);
    bar->setFont(font);

    const auto panel = [bar](const QString& tip, int widthTwips, int stretch) {
        auto* label = new QLabel(bar);
        label->setToolTip(tip);
        label->setMinimumWidth(widthTwips / Twip - 4);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(label, stretch);
        return label;
    };
    m_timePanel = panel(QStringLiteral("Hora actual del sistema"), 1440, 0);
    m_timePanel->setObjectName(QStringLiteral("StatusBar1Hora"));
    m_datePanel = panel(QStringLiteral("Fecha actual del sistema"), 1440, 0);
    m_datePanel->setObjectName(QStringLiteral("StatusBar1Fecha"));
    QLabel* text = panel(QString::fromUtf8("Visite esta pagina para soporte y actualizaciones... tambien obtenga mas "
                                           "programas gratis"),
                         9000, 1);
    text->setObjectName(QStringLiteral("StatusBar1Texto"));
    text->setText(QString(15, u' ') + QStringLiteral("Visite  \"") + QLatin1String(SupportPage)
                  + QStringLiteral("\" y obtenga soporte actualizaciones y mas programas gratis"));

    m_clock = new QTimer(this);
    connect(m_clock, &QTimer::timeout, this, &fmrencode::updateClock);
    m_clock->start(1000);
    updateClock();
}

void fmrencode::updateClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    m_timePanel->setText(locale.toString(now.time(), QLocale::ShortFormat));
    m_datePanel->setText(locale.toString(now.date(), QLocale::ShortFormat));
}

void fmrencode::setMenuEnabled(QMenu* menu, bool on)
{
    menu->setEnabled(on);
    menu->menuAction()->setEnabled(on);
}

void fmrencode::bloquear()
{
    setLocked(true);
}

void fmrencode::desbloquear()
{
    setLocked(false);
}

void fmrencode::setLocked(bool locked)
{
    // The stop button's frame and the status bar are never touched: stopping stays possible.
    ui->fra1->setEnabled(!locked);
    ui->Fra2->setEnabled(!locked);
    ui->Fra4->setEnabled(!locked);
    ui->cmdencode->setEnabled(!locked);
    ui->Fra5->setEnabled(true);
    ui->Fra7->setEnabled(true);
    setMenuEnabled(ui->mnuarchivo, !locked);
    setMenuEnabled(ui->mnuayuda, !locked);
    emit playerChoicesChanged();
}

void fmrencode::salir()
{
    // A file being compressed is abandoned whole: the encoder removes its unfinished MP3.
    if (m_encoder)
        m_encoder->stop();
    m_context.windows->endProgram();
}

void fmrencode::closeEvent(QCloseEvent* event)
{
    // The close box ends the program even during a batch or with other windows open.
    event->ignore();
    salir();
}
