#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QDialog>
#include <memory>

namespace Ui {
class frmarchivorep;
}

// The file picker of the player: any WAV, MP3, WMA or MIDI file of any drive. Its accept hands the
// chosen path to whoever opened it, through archivoElegido.
class frmarchivorep : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmarchivorep(AppContext& context, QWidget* parent = nullptr);
    ~frmarchivorep() override;

    void load() override;
    Ui::frmarchivorep* form() const { return ui.get(); }

signals:
    // The player's file name := path; the picker closes right after.
    void archivoElegido(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Dir1_Change();
    void driveNotReady(const QString& drive);
    void File1_Click();
    void btnaceptar_Click();
    void btncancelar_Click();

    AppContext& m_context;
    std::unique_ptr<Ui::frmarchivorep> ui;
    class DriveFolderPair* m_drives = nullptr;
};
