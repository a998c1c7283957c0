/*
 * Takes the name for a new folder and reports it by signal, without touching the disk. An event
 * filter on Text1 looks at each key press and input-method commit, and a forbidden character
 * raises forbiddenCharacterTyped. Accepting emits nameAccepted when the box is not empty and then
 * closes; cancelling closes without a signal.
 */
#include "output/frmnomdir.h"

#include "output/outputfolder.h"
#include "platform/dialogs.h"
#include "platform/placement.h"
#include "ui_frmnomdir.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

frmnomdir::frmnomdir(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , ui(new Ui::frmnomdir)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    placement::fixAndCentre(this, 4725, 3720);

    ui->Label2->setText(
        QString(42, u' ') + QStringLiteral("AYUDA") + QString(45, u' ')
        + QStringLiteral("Esta ventana le permite especificar el nombre del nuevo directorio a crear , con esto le "
                         "permite introducir en el cuadro de texto de color blanco un nombre del nuevo directorio a "
                         "crear en la ruta especificada en la ventana anterior . El nombre del directorio puede ser "
                         "de 1 a 256 caracteres sin punto y recuerde que es un nombre de directorio no un nombre de "
                         "archivo.")
        + QStringLiteral("  TRAVOLEN ..."));
    ui->cmdaceptar->setFocus();

    // A filter sees the event before the box does, so the check runs while the new character is
    // not yet in Text1.
    ui->Text1->installEventFilter(this);
    connect(ui->cmdaceptar, &QPushButton::clicked, this, &frmnomdir::cmdaceptar_Click);
    connect(ui->cmdcancelar, &QPushButton::clicked, this, &frmnomdir::cmdcancelar_Click);
}

frmnomdir::~frmnomdir() = default;

// Reduces the outer height from the 3720 given in the constructor to 2175, so it must run after
// construction.
void frmnomdir::load()
{
    // Only the top part shows: the help label below the buttons stays out of sight.
    placement::setOuterHeight(this, 2175);
}

QString frmnomdir::name() const
{
    return ui->Text1->text();
}

// Clearing from code sends Text1 no key press, so it cannot set off the character check again.
void frmnomdir::clearName()
{
    ui->Text1->clear();
}

void frmnomdir::carnov()
{
    emit forbiddenCharacterTyped();
}

bool frmnomdir::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Text1) {
        if (event->type() == QEvent::KeyPress)
            Text1_KeyPress(static_cast<QKeyEvent*>(event)->text());
        else if (event->type() == QEvent::InputMethod)
            Text1_KeyPress(static_cast<QInputMethodEvent*>(event)->commitString());
    }
    // The character goes into the box either way.
    return QDialog::eventFilter(watched, event);
}

void frmnomdir::Text1_KeyPress(const QString& typed)
{
    // Keys such as the arrows carry empty text, for which any_of is false. A commit may bring
    // several characters at once, but it raises one signal at most.
    if (std::any_of(typed.cbegin(), typed.cend(), mp3encoder::caracterprohibido))
        carnov();
}

void frmnomdir::cmdaceptar_Click()
{
    // Only emptiness is checked here. A name such as ".." or one still holding a forbidden
    // character goes out with the signal, and mp3encoder::nombrevalido refuses it when the folder
    // is to be made.
    if (ui->Text1->text().isEmpty()) {
        m_context.dialogs->message(Dialogs::Icon::Exclamation,
                                   QStringLiteral("Por favor introduzca un nombre para poder crear el directorio"),
                                   QStringLiteral("Falta nombre de direcorio"));
        return;
    }
    // text() returns its own string, so the slot's name stays intact even if the box is cleared
    // meanwhile.
    emit nameAccepted(ui->Text1->text());
    close();
}

void frmnomdir::cmdcancelar_Click()
{
    close();
}
