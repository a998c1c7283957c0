#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QDialog>

namespace Ui {
class frmseldir;
}

// The output folder chooser: a drive list and a folder list; its accept writes the main window's
// output folder. "&Crear Nuevo Directorio" opens the name window on the folder shown here.
class frmseldir : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmseldir(AppContext& context, QWidget* parent = nullptr);
    ~frmseldir() override;

    void load() override;
    Ui::frmseldir* form() const { return ui; }

    // The folder the folder list has open, and a fresh read of its subfolders (after a creation).
    QString currentFolder() const;
    void refreshFolders();

private:
    void Dir1_Change();
    void Drive1_Change();
    void cmdaceptar_Click();
    void cmdcancelar_Click();
    void cmddirnuevo_Click();
    // Moves the drive list to the folder list's drive without running the drive change again:
    // that would reopen the drive's own folder instead of the one shown.
    void followFolderDrive();

    AppContext& m_context;
    Ui::frmseldir* ui;
    bool m_movingDrive = false;
};
