#pragma once

#include "platform/context.h"
#include "platform/windowregistry.h"

#include <QDialog>
#include <memory>

namespace Ui {
class frmseldir;
}
class DriveFolderPair;
class OutputFolderOwner;

// The output folder chooser: a drive list and a folder list; its accept writes its owner's output
// folder. "&Crear Nuevo Directorio" asks for the name window on the folder shown here.
class frmseldir : public QDialog, public LoadableWindow {
    Q_OBJECT
public:
    explicit frmseldir(AppContext& context, QWidget* parent = nullptr);
    ~frmseldir() override;

    // Opens on the output folder of `owner`, the window whose folder an accept writes. Called once by
    // whoever makes the chooser, right after it is made.
    void openOn(OutputFolderOwner* owner);

    Ui::frmseldir* form() const { return ui.get(); }

    // The folder the folder list has open, and a fresh read of its subfolders (after a creation).
    QString currentFolder() const;
    void refreshFolders();

signals:
    // "&Crear Nuevo Directorio": a new folder inside currentFolder().
    void newFolderWanted();

private:
    void Dir1_Change();
    void cmdaceptar_Click();
    void cmdcancelar_Click();

    AppContext& m_context;
    std::unique_ptr<Ui::frmseldir> ui;
    DriveFolderPair* m_drives = nullptr;
    OutputFolderOwner* m_owner = nullptr;
};
