#pragma once

#include <QObject>
#include <QString>

struct AppContext;
class Dialogs;
class FileSystem;
class OutputFolderOwner;
class frmnomdir;
class frmseldir;

namespace mp3encoder {

// Creates the folder `name` inside `folder` (one level) and reports a failure with the critical
// message. A missing chooser (no folder at all) fails the same way.
bool creardirectorio(Dialogs& dialogs, FileSystem& files, const QString* folder, const QString& name);

}  // namespace mp3encoder

// The output folder's windows, one after the other: the chooser, its name window for a new folder and
// that one's error window for a bad character. Each window only asks, through a signal; this flow,
// made by the owner of the output folder, opens the next window and answers.
class OutputFolderFlow : public QObject {
    Q_OBJECT
public:
    OutputFolderFlow(AppContext& context, OutputFolderOwner& owner, QObject* parent);

    // Shows the chooser on the owner's output folder, or brings it forward when it is open.
    frmseldir* openChooser();

private:
    // shown = false: made hidden when it is closed, as the steps below need it there.
    frmseldir* chooser(bool shown);
    frmnomdir* nameWindow(bool shown);
    void showErrorWindow();
    void createFolder(const QString& name);

    AppContext& m_context;
    OutputFolderOwner& m_owner;
};
