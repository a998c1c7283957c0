#pragma once

// The main window on fakes, ready for a batch over files of C:\M, and the steps a user takes in it.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "batch/batchrules.h"
#include "compression/compressionqueue.h"
#include "compression/frmcompterm.h"
#include "fakes/fakes.h"
#include "output/frmseldir.h"
#include "platform/dialogs.h"
#include "platform/flatbutton.h"
#include "platform/folderlist.h"
#include "ui_fmrencode.h"
#include "ui_frmseldir.h"
#include "viewrows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

struct Batch {
    TestContext ctx;
    fmrencode* w = nullptr;
    Ui::fmrencode* ui = nullptr;
    FakeTimer* t1 = nullptr;
    FakeTimer* t2 = nullptr;
    int loadCalls = 0;

    explicit Batch(const QStringList& names = {})
    {
        w = ctx.windows->show<fmrencode>();
        ui = w->form();
        t1 = static_cast<FakeTimer*>(w->Timer1());
        t2 = static_cast<FakeTimer*>(w->Timer2());
        loadCalls = ctx.encoder->calls.size();
        for (const QString& n : names)
            ctx.touch(QStringLiteral("C:\\M\\") + n);
        if (!names.isEmpty())
            w->queue()->add(QStringLiteral("C:\\M"), names);
    }
    QStringList callsSinceLoad() const { return ctx.encoder->calls.mid(loadCalls); }
    void press(FlatButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2)); }
    // A menu entry as the mouse reaches it: the menu's title on the menu bar, then the entry, if the
    // menu opened at all.
    void pick(QMenu* menu, QAction* entry)
    {
        QMenuBar* bar = w->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        if (menu->isVisible())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }
    // Ticks the ticker until it hands over; returns the progress values it showed.
    QList<int> tickToHandOver(int limit = 1000)
    {
        QList<int> shown;
        while (t1->ticking() && limit-- > 0) {
            t1->fire();
            shown << ui->ProgressBar1->value();
        }
        return shown;
    }
    bool locked() const
    {
        return !ui->fra1->isEnabled() && !ui->Fra2->isEnabled() && !ui->Fra4->isEnabled() && !ui->cmdencode->isEnabled()
               && !ui->mnuarchivo->isEnabled() && !ui->mnuayuda->isEnabled() && ui->Fra5->isEnabled()
               && ui->Fra7->isEnabled() && ui->cmdstop->isEnabled();
    }
};
