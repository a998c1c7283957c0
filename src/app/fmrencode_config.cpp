/*
 * Ties the player to its stored repeat setting and opens the configuration window on request. The
 * player must be created before this runs, or its end-of-stream handling is never connected.
 */
#include "app/fmrencode.h"

#include "platform/flatbutton.h"
#include "platform/mediaplayercomponent.h"
#include "player/configrep.h"
#include "player/frmrepconfig.h"
#include "ui_fmrencode.h"

void fmrencode::connectPlayerConfig()
{
    connect(ui->cmdrepconfiguracion, &FlatButton::pressReport, this,
            [this] { configrep::mostrar(*m_context.windows, m_player); });
    if (m_player) {
        // The stored mode holds from the start, before any Aceptar.
        m_player->setRepeatAtEnd(configrep::repite(*m_context.settings));
        // One handler makes both calls, so the repeat step runs before the buttons are updated.
        connect(m_player, &MediaPlayerComponent::endOfStream, this, [this] {
            configrep::repetirfin(m_player, *m_context.settings);
            configrep::botonesfin(*m_context.windows, m_player);
        });
    }
}
