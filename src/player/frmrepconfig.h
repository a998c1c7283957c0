#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"
#include "player/configrep.h"

#include <QDialog>
#include <QPointer>
#include <memory>

namespace Ui {
class frmrepconfig;
}
class Dialogs;
class FlatButton;

// The player configuration: volume, balance, what happens when playback ends, and four test buttons
// that drive the player directly. Modeless; the player it drives is handed over by its owner.
class frmrepconfig : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmrepconfig(AppContext& context, QWidget* parent = nullptr);
    ~frmrepconfig() override;

    void load() override;
    Ui::frmrepconfig* form() const { return ui.get(); }

    void setPlayer(MediaPlayerComponent* player) { m_player = player; }
    // Sets the test buttons as the table gives them for a moment of playback.
    void fijarbotones(configrep::Momento momento);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Text1_Change();
    void btnaceptar_Click();
    void transport(FlatButton* button, bool down, configrep::Momento momento);

    AppContext& m_context;
    std::unique_ptr<Ui::frmrepconfig> ui;
    QPointer<MediaPlayerComponent> m_player;
    bool m_accepting = false;  // closing from Aceptar: "Rep" went with the other values
};

namespace configrep {

// What tells the user, once the settings file has or has not taken the player's configuration, that
// it has not: settings chosen and lost without a word would look kept. The window may be gone by then;
// the program's dialogs are not.
SettingsStore::Written avisarsinoguarda(Dialogs* dialogs);

// Shows the configuration window, building and loading it when it is absent, driving the given player.
frmrepconfig* mostrar(WindowRegistry& windows, MediaPlayerComponent* player);

// The end-of-playback step that returns the test buttons to their stopped look. Referring to the window
// builds and loads it hidden when it is absent; it stays hidden until the user opens it.
void botonesfin(WindowRegistry& windows, MediaPlayerComponent* player);

}  // namespace configrep
