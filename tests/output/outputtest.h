#pragma once

// The program up to its main window on fakes, and the steps a user takes to the output folder windows.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "fakes/program.h"
#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "output/outputfolder.h"
#include "platform/drivelist.h"
#include "platform/flatbutton.h"
#include "platform/folderlist.h"
#include "ui_fmrencode.h"
#include "ui_frmerrorc.h"
#include "ui_frmnomdir.h"
#include "ui_frmseldir.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QTest>

inline const QString DefaultFolder = QStringLiteral("C:\\TRAVOLEN MUSIC");
inline const QString CreateErrorTitle = QStringLiteral("Error al crear directorio");

// Every folder under a drive, relative to its root, so a test sees exactly what was made and where.
inline QStringList allFolders(const TestContext& ctx, QChar drive)
{
    const QString root = ctx.drive(drive);
    QStringList found;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The widgets that Tab visits, starting at the first one.
inline QList<QWidget*> tabChain(QWidget* first, int count)
{
    QList<QWidget*> chain{first};
    for (QWidget* w = first->nextInFocusChain(); w != first && chain.size() < count; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == first->window() && !w->focusProxy())
            chain << w;
    }
    return chain;
}

// The program up to its main window, on fakes, with drives C: and D:, and the steps to the output
// folder windows.
struct Outputs : Program {
    using Program::Program;
    QLineEdit* outputBox() const { return form()->Text1; }

    frmseldir* pressChooserButton() const
    {
        QTest::mouseClick(form()->btnseldir, Qt::LeftButton);
        return ctx.windows->find<frmseldir>();
    }
    frmnomdir* openNameWindow(const QString& folder) const
    {
        frmseldir* chooser = pressChooserButton();
        if (!chooser || !chooser->form()->Dir1->setPath(folder))
            return nullptr;
        QTest::mouseClick(chooser->form()->cmddirnuevo, Qt::LeftButton);
        return ctx.windows->find<frmnomdir>();
    }
    void mkdir(const QString& programPath) const { QDir().mkpath(ctx.native(programPath)); }
    // The output folder box takes no typing: a folder gets there through the chooser's accept.
    bool chooseOutput(const QString& folder) const
    {
        frmseldir* chooser = pressChooserButton();
        if (!chooser || !chooser->form()->Dir1->setPath(folder))
            return false;
        QTest::mouseClick(chooser->form()->cmdaceptar, Qt::LeftButton);
        flushDeletes();
        return !ctx.windows->find<frmseldir>();
    }
    // Puts a text in through the clipboard: no key of it reaches the box one by one.
    static void paste(QLineEdit* box, const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
};
