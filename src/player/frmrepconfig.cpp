/*
 * Shows the stored player configuration, lets the user try the player out, and saves the choices.
 * load() fills the controls from the settings. The transport and mute buttons act on m_player at
 * once, while the sliders, mode and count reach it only when btnaceptar_Click gathers them for
 * aplicarconfig. Closing runs closeEvent, where m_accepting tells whether "Rep" has already been
 * handed over for saving. mostrar and botonesfin set the player after the registry has built and
 * loaded the window, so load() cannot count on having one.
 */
#include "player/frmrepconfig.h"

#include "platform/accessiblevalue.h"
#include "platform/dialogs.h"
#include "platform/flatbutton.h"
#include "platform/mediaplayercomponent.h"
#include "platform/placement.h"
#include "player/playerrules.h"
#include "ui_frmrepconfig.h"

#include <QCloseEvent>
#include <QKeyEvent>

frmrepconfig::frmrepconfig(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , ui(new Ui::frmrepconfig)
{
    ui->setupUi(this);
    // Fixed dialog: a close box, neither minimise nor maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    placement::fixAndCentre(this, 7200, 3030);
    // The slider position is shifted to the player's scale before it is put into words: position
    // 9000 is read out as volume 0.
    setAccessibleValueText(
        ui->Slider1, [](int value, int, int) { return accessiblevalue::decibels(value + configrep::VolumenMinimo); });
    setAccessibleValueText(ui->Slider2, [](int value, int, int) { return playerrules::balanceText(value); });

    // Transport buttons report the press and the release; mute flips and reports its new state.
    for (FlatButton* b : {ui->btnplay2, ui->btnpause2, ui->btnstop2})
        b->setReportStyle(FlatButton::ReportStyle::PressRelease);
    ui->btnmute2->setReportStyle(FlatButton::ReportStyle::Toggle);

    connect(ui->Text1, &QLineEdit::textChanged, this, &frmrepconfig::Text1_Change);
    connect(ui->btnaceptar, &FlatButton::pressReport, this, &frmrepconfig::btnaceptar_Click);
    connect(ui->btncancelar, &FlatButton::pressReport, this, &QWidget::close);
    connect(ui->btnplay2, &FlatButton::pressReport, this,
            [this](bool down) { transport(ui->btnplay2, down, configrep::Momento::Play); });
    connect(ui->btnpause2, &FlatButton::pressReport, this,
            [this](bool down) { transport(ui->btnpause2, down, configrep::Momento::Pausa); });
    connect(ui->btnstop2, &FlatButton::pressReport, this,
            [this](bool down) { transport(ui->btnstop2, down, configrep::Momento::Alto); });
    connect(ui->btnmute2, &FlatButton::pressReport, this, [this](bool on) {
        // m_player is looked up at each press, so a player set later is the one used. The QPointer
        // turns null when the player is destroyed, and the button then does nothing to it.
        if (m_player)
            m_player->setMute(on);
    });
}

// Defined here because the unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
frmrepconfig::~frmrepconfig() = default;

void frmrepconfig::load()
{
    const configrep::Valores stored = configrep::cargarconfig(*m_context.settings);
    ui->Slider1->setValue(stored.slider1);
    ui->Slider2->setValue(stored.slider2);
    (stored.option1 ? ui->Option1 : ui->Option2)->setChecked(true);
    ui->Check1->setChecked(stored.check1);
    fijarbotones(configrep::Momento::Carga);
    ui->Option1->setFocus();
}

void frmrepconfig::fijarbotones(configrep::Momento momento)
{
    const configrep::Botones states = configrep::botones(momento);
    const auto set = [](FlatButton* button, const configrep::Estado& state) {
        if (state.enabled)
            button->setEnabled(*state.enabled);
        if (state.latched)
            button->setLatched(*state.latched);
    };
    set(ui->btnplay2, states.play);
    set(ui->btnpause2, states.pause);
    set(ui->btnstop2, states.stop);
}

// A press only latches the button; the command waits for the release. For pause, the press latches
// it, the release pauses the player, and the Pausa row then lets go of play and stop while pause
// stays down. The buttons change in the same way without a player.
void frmrepconfig::transport(FlatButton* button, bool down, configrep::Momento momento)
{
    if (down) {
        button->setLatched(true);
        return;
    }
    if (m_player) {
        switch (momento) {
        case configrep::Momento::Play:
            m_player->play();
            break;
        case configrep::Momento::Pausa:
            m_player->pause();
            break;
        case configrep::Momento::Alto:
            m_player->stop();
            break;
        // Carga and Fin belong to no button; they carry no player command.
        default:
            break;
        }
    }
    fijarbotones(momento);
}

void frmrepconfig::Text1_Change()
{
    // Emptying the box is itself a change and runs this again: a wrong text beeps twice, an emptied
    // box once, and emptying a box already empty changes nothing.
    if (configrep::conteovalido(ui->Text1->text()))
        return;
    m_context.dialogs->beep();
    ui->Text1->setText(QString());
}

void frmrepconfig::btnaceptar_Click()
{
    configrep::Valores valores;
    valores.slider1 = ui->Slider1->value();
    valores.slider2 = ui->Slider2->value();
    valores.option1 = ui->Option1->isChecked();
    valores.text1 = ui->Text1->text();
    valores.check1 = ui->Check1->isChecked();
    configrep::aplicarconfig(valores, m_player, *m_context.settings, configrep::avisarsinoguarda(m_context.dialogs));
    // The texts differ only when an empty box was turned into "1" under "Reproducir". Setting it
    // runs Text1_Change, which lets "1" through without a beep.
    if (ui->Text1->text() != valores.text1)
        ui->Text1->setText(valores.text1);
    // The window goes even when applying failed.
    m_accepting = true;
    // close() runs closeEvent before it returns, so the flag has to be set by now; otherwise "Rep"
    // would be saved a second time on its own.
    close();
}

void frmrepconfig::closeEvent(QCloseEvent* event)
{
    // Every other way out keeps the check box alone.
    if (!m_accepting)
        configrep::guardarrep(ui->Check1->isChecked(), *m_context.settings);
    // The flag covers one close only.
    m_accepting = false;
    QDialog::closeEvent(event);
}

void frmrepconfig::keyPressEvent(QKeyEvent* event)
{
    // No button has the cancel role: Esc leaves the window as it is.
    if (event->key() == Qt::Key_Escape) {
        // Kept from QDialog, whose own handling of Esc would reject the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace configrep {

SettingsStore::Written avisarsinoguarda(Dialogs* dialogs)
{
    // Called for either outcome: a successful save stays silent, and so does a null dialogs
    // pointer.
    return [dialogs](bool kept) {
        if (!kept && dialogs)
            dialogs->message(Dialogs::Icon::Exclamation,
                             QStringLiteral("No se pudo guardar la configuración del reproductor: el archivo de "
                                            "ajustes no admite escritura o el disco está lleno."),
                             QStringLiteral("Configuración no guardada"));
    };
}

frmrepconfig* mostrar(WindowRegistry& windows, MediaPlayerComponent* player)
{
    // An existing window is returned as it stands, so the player is handed over on every call. The
    // result can be null because get() looks the window up again after load(), which may have
    // destroyed it.
    frmrepconfig* window = windows.show<frmrepconfig>();
    if (window)
        window->setPlayer(player);
    return window;
}

void botonesfin(WindowRegistry& windows, MediaPlayerComponent* player)
{
    if (frmrepconfig* window = windows.get<frmrepconfig>()) {
        window->setPlayer(player);
        // On a window built just now, load() has already applied the Carga row; this one goes over
        // it and also releases play.
        window->fijarbotones(Momento::Fin);
    }
}

}  // namespace configrep
