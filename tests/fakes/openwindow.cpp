/*
 * Brings up a window from its name for tests, partly by showing it through the registry and partly
 * by sending clicks and keys to windows already open. Each step looks up the window the previous
 * one should have opened, and a null result ends the chain.
 */
#include "openwindow.h"

#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/frmcompterm.h"
#include "fakes.h"
#include "info/Form1.h"
#include "info/acerca.h"
#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "player/frmarchivorep.h"
#include "player/frmayudarepaudio.h"
#include "player/frmrepconfig.h"
#include "ui_fmrencode.h"
#include "ui_frmnomdir.h"
#include "ui_frmseldir.h"

#include <QTest>

QWidget* openByName(TestContext& ctx, const QString& name)
{
    // Returns before the main window is created; for any other name, even an unknown one, the main
    // window is shown first.
    if (name == QLatin1String("frminicio"))
        return ctx.windows->show<frminicio>();
    fmrencode* main = ctx.windows->show<fmrencode>();
    if (name == QLatin1String("fmrencode"))
        return main;
    if (name == QLatin1String("frmcompterm"))
        return ctx.windows->show<frmcompterm>();
    // The output folder's windows open one from the other, as the user opens them.
    if (name == QLatin1String("frmseldir") || name == QLatin1String("frmnomdir")
        || name == QLatin1String("frmerrorc")) {
        QTest::mouseClick(main->form()->btnseldir, Qt::LeftButton);
        frmseldir* chooser = ctx.windows->find<frmseldir>();
        // Stops here when the chooser is the goal, or with nullptr when the click opened none, so
        // the next click never goes through a null pointer.
        if (name == QLatin1String("frmseldir") || !chooser)
            return chooser;
        QTest::mouseClick(chooser->form()->cmddirnuevo, Qt::LeftButton);
        frmnomdir* names = ctx.windows->find<frmnomdir>();
        if (name == QLatin1String("frmnomdir") || !names)
            return names;
        // An asterisk is not allowed in Windows file names; typing it is the step after which
        // frmerrorc is looked up.
        QTest::keyClick(names->form()->Text1, Qt::Key_Asterisk, Qt::NoModifier);
        return ctx.windows->find<frmerrorc>();
    }
    if (name == QLatin1String("frmarchivorep"))
        return ctx.windows->show<frmarchivorep>();
    if (name == QLatin1String("frmayudarepaudio"))
        return ctx.windows->show<frmayudarepaudio>();
    if (name == QLatin1String("frmrepconfig"))
        return configrep::mostrar(*ctx.windows, ctx.player);
    if (name == QLatin1String("acerca"))
        return ctx.windows->show<acerca>();
    if (name == QLatin1String("Form1")) {
        ctx.windows->show<acerca>();
        return ctx.windows->show<Form1>();
    }
    return nullptr;
}
