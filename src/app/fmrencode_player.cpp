#include "app/fmrencode.h"

#include "platform/flatbutton.h"
#include "platform/mediaplayercomponent.h"
#include "player/frmarchivorep.h"
#include "player/frmayudarepaudio.h"
#include "ui_fmrencode.h"

void fmrencode::connectPlayer()
{
    // The down flag does not matter to these buttons; each opens its window modeless, or brings it forward.
    const auto help = [this] { m_context.windows->show<frmayudarepaudio>(); };
    connect(ui->cmdrepayuda, &FlatButton::pressReport, this, help);
    connect(ui->mnuayudaayudarep, &QAction::triggered, this, help);
    connect(ui->cmdrepopen, &FlatButton::pressReport, this, [this] {
        frmarchivorep* picker = m_context.windows->show<frmarchivorep>();
        if (picker && m_player)
            connect(picker, &frmarchivorep::archivoElegido, m_player, &MediaPlayerComponent::setFileName,
                    Qt::UniqueConnection);
    });
    // The list shows names; the player gets the full path kept at the same position.
    connect(ui->List1, &QListWidget::itemClicked, this, [this] {
        const int position = ui->List1->currentRow();
        if (m_player && position >= 0 && position < ui->lstrutacompleta->count())
            m_player->setFileName(ui->lstrutacompleta->item(position)->text());
    });
}
