#include "output/foldercreation.h"

#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "output/outputfolder.h"
#include "platform/dialogs.h"
#include "platform/windowregistry.h"

namespace mp3encoder {

bool creardirectorio(Dialogs& dialogs, FileSystem& files, const QString* folder, const QString& name)
{
    const bool made = folder && crearcarpeta(files, *folder, name);
    if (!made) {
        dialogs.message(Dialogs::Icon::Critical,
                        QString::fromUtf8("Error al crear directorio, o el dispocitivo esta protegido contra "
                                          "escritura o dañado o el directorio ya existe"),
                        QStringLiteral("Error al crear directorio"));
    }
    return made;
}

}  // namespace mp3encoder

OutputFolderFlow::OutputFolderFlow(AppContext& context, OutputFolderOwner& owner, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_owner(owner)
{}

frmseldir* OutputFolderFlow::openChooser()
{
    return chooser(true);
}

// Each window is wired once, when it is made; one referred to while closed is made again, hidden.
frmseldir* OutputFolderFlow::chooser(bool shown)
{
    WindowRegistry& windows = *m_context.windows;
    if (!windows.find<frmseldir>()) {
        if (frmseldir* made = windows.get<frmseldir>()) {
            made->openOn(&m_owner);
            connect(made, &frmseldir::newFolderWanted, this, [this] { nameWindow(true); });
        }
    }
    return shown ? windows.show<frmseldir>() : windows.find<frmseldir>();
}

frmnomdir* OutputFolderFlow::nameWindow(bool shown)
{
    WindowRegistry& windows = *m_context.windows;
    if (!windows.find<frmnomdir>()) {
        if (frmnomdir* made = windows.get<frmnomdir>()) {
            connect(made, &frmnomdir::forbiddenCharacterTyped, this, &OutputFolderFlow::showErrorWindow);
            connect(made, &frmnomdir::nameAccepted, this, &OutputFolderFlow::createFolder);
        }
    }
    return shown ? windows.show<frmnomdir>() : windows.find<frmnomdir>();
}

void OutputFolderFlow::showErrorWindow()
{
    WindowRegistry& windows = *m_context.windows;
    if (!windows.find<frmerrorc>()) {
        if (frmerrorc* made = windows.get<frmerrorc>()) {
            // The name window may have been closed meanwhile: the name is emptied all the same, in a name
            // window made again, hidden.
            connect(made, &frmerrorc::acknowledged, this, [this] {
                if (frmnomdir* names = nameWindow(false))
                    names->clearName();
            });
        }
    }
    windows.show<frmerrorc>();
}

void OutputFolderFlow::createFolder(const QString& name)
{
    // The chooser may have been closed while the name window stayed open: it is made again, hidden, on
    // the owner's output folder, and the folder is made there.
    frmseldir* where = chooser(false);
    const QString folder = where ? where->currentFolder() : QString();
    mp3encoder::creardirectorio(*m_context.dialogs, *m_context.files, where ? &folder : nullptr, name);
    // After a success or a failure alike, the chooser reads its subfolders again.
    if (where)
        where->refreshFolders();
}
