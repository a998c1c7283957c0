#pragma once

// What the tests of the about and credits windows share: the window opened as the menu opens it, and
// the access codes they reveal.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "info/Form1.h"
#include "info/accesscode.h"
#include "info/acerca.h"
#include "info/systemtext.h"
#include "platform/flatbutton.h"
#include "platform/settingsstore.h"
#include "textfit.h"
#include "ui_Form1.h"
#include "ui_acerca.h"
#include "ui_fmrencode.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

inline const QString Code1 = QStringLiteral("mirlobajonieve4u");
inline const QString Code2 = QStringLiteral("pemu");

// The about window opened on its own, as the menu would open it.
struct About {
    TestContext ctx;
    acerca* window = nullptr;
    About()
    {
        window = ctx.windows->show<acerca>();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    Ui::acerca* ui() const { return window->form(); }
    Form1* credits() const { return ctx.windows->find<Form1>(); }
    // A spot of the window's surface that no control covers.
    static QPoint bareSurface() { return QPoint(5, 440); }
    Form1* openCredits() const
    {
        QTest::mouseDClick(window, Qt::LeftButton, {}, bareSurface());
        Form1* f = credits();
        if (f && !QTest::qWaitForWindowExposed(f))
            qWarning("the credits window did not come on screen");
        return f;
    }
};

// The credits window's outer height in twips, as the window itself knows its frame.
inline int outerTwips(const QWidget* w)
{
    return w->frameGeometry().height() * 15;
}
