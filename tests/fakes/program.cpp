/*
 * Starts the main window on a TestContext and drives it for the tests. The order matters: first
 * the choice of player, then the caller's changes to the context, then show(), which builds the
 * window. form() and acceptPlayCount() need that window to exist.
 */
#include "program.h"

#include "app/fmrencode.h"
#include "player/frmrepconfig.h"
#include "player/gstmediaplayer.h"
#include "ui_fmrencode.h"
#include "ui_frmrepconfig.h"

#include <QRadioButton>
#include <QTest>

Program::Program(const std::function<void(TestContext&)>& before, Player player, bool showNow)
{
    if (player == Player::Real) {
        ctx.context.makePlayer = [this](QWidget* parent) -> MediaPlayerComponent* {
            realPlayer = GstMediaPlayer::create([this](const QString& path) { return ctx.files->toNative(path); },
                                                qgetenv("TRAVOLEN_AUDIO_SINK"), parent);
            return realPlayer;
        };
    }
    if (before)
        before(ctx);
    if (showNow)
        show();
}

void Program::show()
{
    // Built once; later calls show the same window again.
    if (!main)
        main = ctx.windows->get<fmrencode>();
    if (main)
        main->show();
}

Ui::fmrencode* Program::form() const
{
    return main->form();
}

void Program::acceptPlayCount(int count) const
{
    QTest::mouseClick(form()->cmdrepconfiguracion, Qt::LeftButton);
    frmrepconfig* w = ctx.windows->find<frmrepconfig>();
    QVERIFY(w);
    auto* f = w->form();
    // Six pixels from the left edge, so the click lands on the round indicator.
    QTest::mouseClick(f->Option1, Qt::LeftButton, {}, QPoint(6, f->Option1->height() / 2));
    f->Text1->setFocus();
    // Selects the old number so that the count replaces it: 12 typed over 3 gives 12, not 312.
    QTest::keyClick(f->Text1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(f->Text1, QString::number(count));
    QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
}

void storeRepeatMode(TestContext& ctx, const QString& mode)
{
    if (!mode.isEmpty())
        ctx.settings.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("Oseleccionada"),
                          mode);
}
