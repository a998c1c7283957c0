/*
 * Lays out the transport buttons, the position slider and the time label, and keeps them in step
 * with a media player. Clicks and slider moves go to the player as play, pause, stop or seek; its
 * signals, and a timer that runs while a file plays, lead back to refresh(), which sets the
 * controls again from the player's present state. m_updating marks the slider changes refresh()
 * makes itself, so they are not taken for the user's. The player may be null or go away later; the
 * next refresh() then shows the controls empty and disabled.
 */
#include "player/playercontrols.h"

#include "platform/accessiblevalue.h"
#include "platform/mediaplayercomponent.h"
#include "platform/svgpicture.h"
#include "player/playerrules.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace {

QToolButton* transportButton(QWidget* parent, const char* name, const QRect& place)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setIconSize(QSize(14, 14));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The colour is read from the button's palette at this moment, so a palette change needs
// makeIcons() to run again.
QIcon transportIcon(const QString& resource, const QToolButton* button)
{
    return svgpicture::icon(resource, button->palette().color(QPalette::Disabled, QPalette::ButtonText));
}

}  // namespace

PlayerControls::PlayerControls(MediaPlayerComponent* player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_playPause(transportButton(this, "cmdreproducirpausa", QRect(2, 24, 22, 20)))
    , m_stop(transportButton(this, "cmddetener", QRect(26, 24, 22, 20)))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_time(new QLabel(this))
    , m_poll(new QTimer(this))
{
    setObjectName(QStringLiteral("MediaPlayer1Controles"));
    setFixedSize(209, 46);

    // Needs both buttons, whose palettes give the colours, and must come before the refresh() at
    // the end, which puts m_playIcon or m_pauseIcon on the button.
    makeIcons();
    m_stop->setToolTip(QStringLiteral("Detener"));
    m_stop->setAccessibleName(QStringLiteral("Detener"));

    m_slider->setObjectName(QStringLiteral("sldposicion"));
    m_slider->setGeometry(2, 2, 205, 20);
    m_slider->setAccessibleName(QString::fromUtf8("Posición de la reproducción"));
    m_slider->setToolTip(QString::fromUtf8("Posición de la reproducción"));
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // The slider counts milliseconds: an arrow key moves 5 s, a page step 30 s.
    m_slider->setSingleStep(5000);
    m_slider->setPageStep(30000);
    setAccessibleValueText(m_slider,
                           [](int value, int, int maximum) { return playerrules::positionText(value, maximum); });

    m_time->setObjectName(QStringLiteral("lbltiempo"));
    m_time->setGeometry(52, 24, 155, 20);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits set flush right reach a pixel past their advance; the margin keeps that pixel on the label.
    m_time->setContentsMargins(0, 0, 2, 0);
    m_time->setAccessibleName(QStringLiteral("Tiempo transcurrido y total"));
    m_time->setToolTip(QStringLiteral("Tiempo transcurrido y total"));

    setTabOrder(m_playPause, m_stop);
    setTabOrder(m_stop, m_slider);

    connect(m_playPause, &QToolButton::clicked, this, &PlayerControls::onPlayPause);
    connect(m_stop, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->stop();
    });
    // Keys and clicks on the groove move the value at once; a drag seeks when the handle is let go.
    connect(m_slider, &QSlider::valueChanged, this, [this] {
        if (!m_updating && !m_slider->isSliderDown())
            onSliderMoved();
    });
    connect(m_slider, &QSlider::sliderReleased, this, &PlayerControls::onSliderMoved);
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_time->setText(playerrules::clockText(value) + QStringLiteral(" / ")
                            + playerrules::clockText(m_player->durationMs()));
    });

    m_poll->setInterval(250);
    connect(m_poll, &QTimer::timeout, this, &PlayerControls::refresh);
    if (player) {
        connect(player, &MediaPlayerComponent::stateChanged, this, &PlayerControls::refresh);
        connect(player, &MediaPlayerComponent::durationChanged, this, &PlayerControls::refresh);
        connect(player, &MediaPlayerComponent::failed, this, &PlayerControls::refresh);
    }
    refresh();
}

void PlayerControls::makeIcons()
{
    m_playIcon = transportIcon(QStringLiteral(":/pictures/reproducir.svg"), m_playPause);
    m_pauseIcon = transportIcon(QStringLiteral(":/pictures/pausa.svg"), m_playPause);
    m_stopIcon = transportIcon(QStringLiteral(":/pictures/detener.svg"), m_stop);
    m_stop->setIcon(m_stopIcon);
}

void PlayerControls::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        makeIcons();
        // makeIcons() puts only the stop icon on its button; the play button gets its new one
        // here.
        refresh();
    }
}

void PlayerControls::onPlayPause()
{
    if (!m_player)
        return;
    if (m_player->state() == MediaPlayerComponent::State::Playing)
        m_player->pause();
    else
        m_player->play();
}

void PlayerControls::onSliderMoved()
{
    if (m_player)
        m_player->seekMs(m_slider->value());
    // Goes back to what the player reports, so a missing player does not leave the handle where
    // the user put it.
    refresh();
}

void PlayerControls::refresh()
{
    const bool media = m_player && m_player->hasMedia();
    const bool playing = media && m_player->state() == MediaPlayerComponent::State::Playing;
    // No media counts as stopped, and the test of media first keeps a null m_player from being
    // called.
    const bool stopped = !media || m_player->state() == MediaPlayerComponent::State::Stopped;

    const QString action = playing ? QStringLiteral("Pausa") : QStringLiteral("Reproducir");
    m_playPause->setIcon(playing ? m_pauseIcon : m_playIcon);
    m_playPause->setToolTip(action);
    m_playPause->setAccessibleName(action);
    m_playPause->setEnabled(media);
    // Stop stays on at the end of a file even when the state already reads Stopped.
    m_stop->setEnabled(media && (!stopped || m_player->atEnd()));

    const qint64 duration = media ? m_player->durationMs() : -1;
    const qint64 position = media ? m_player->positionMs() : 0;
    // While the user holds the handle, slider and label are left alone: the label shows the drag's
    // target, and a poll would pull the handle away.
    if (!m_slider->isSliderDown()) {
        // setRange() and setValue() can emit valueChanged, which would seek the player to its own
        // position. The range goes first because setValue() clamps to it.
        m_updating = true;
        m_slider->setEnabled(duration > 0);
        m_slider->setRange(0, int(std::max<qint64>(duration, 0)));
        m_slider->setValue(int(std::clamp<qint64>(position, 0, std::max<qint64>(duration, 0))));
        m_updating = false;
        // With no media both times read 0:00; with media whose length is unknown (negative) the
        // total reads --:--.
        m_time->setText(playerrules::clockText(media ? position : 0) + QStringLiteral(" / ")
                        + playerrules::clockText(media ? duration : 0));
    }
    if (playing)
        m_poll->start();
    else
        m_poll->stop();
}
