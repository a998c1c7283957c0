/*
 * Tells the user that a typed character cannot be part of a folder name. The constructor sets up
 * the fixed window with its red heading and explanation, and load adds the beep. The button is
 * wired to emit acknowledged and then close; the listener, not this window, empties the name.
 */
#include "output/frmerrorc.h"

#include "platform/dialogs.h"
#include "platform/placement.h"
#include "ui_frmerrorc.h"

#include <QKeyEvent>

frmerrorc::frmerrorc(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , ui(new Ui::frmerrorc)
{
    ui->setupUi(this);
    // No control box: a title only, no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    placement::fixAndCentre(this, 5805, 1740);
    placement::pin(this);

    QFont title(QStringLiteral("MS Sans Serif"));
    title.setPointSizeF(13.5);
    title.setBold(true);
    ui->Label2->setFont(title);
    // A copy of the label's own palette is changed, so its other colours stay as they were.
    QPalette red = ui->Label2->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    ui->Label2->setPalette(red);

    ui->Label1->setText(
        QStringLiteral("El caracter introducido no es valido , los siguientes caracteres no son validos "
                       "para nombres de directorios : \\ / : * ? \" < > |"));
    ui->Command1->setFocus();
    connect(ui->Command1, &QPushButton::clicked, this, &frmerrorc::Command1_Click);
}

frmerrorc::~frmerrorc() = default;

void frmerrorc::load()
{
    m_context.dialogs->beep();
}

void frmerrorc::keyPressEvent(QKeyEvent* event)
{
    // There is no cancel button here: Esc does nothing, only "&Aceptar" closes the window.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would reject the dialog on this key, hiding it without acknowledged, and the
        // name would not be emptied.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmerrorc::Command1_Click()
{
    // Emitted before closing, so a directly connected slot has finished before the window goes.
    emit acknowledged();
    close();
}
