#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

class MediaPlayerComponent;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

// The player's own controls, 209 x 46 pixels: the position slider across the top; play/pause,
// stop and the elapsed / total time below. They follow the player whoever drives it, through the
// component's own operations only.
class PlayerControls : public QWidget {
    Q_OBJECT
public:
    explicit PlayerControls(MediaPlayerComponent* player, QWidget* parent = nullptr);

    QToolButton* playPauseButton() const { return m_playPause; }
    QToolButton* stopButton() const { return m_stop; }
    QSlider* positionSlider() const { return m_slider; }
    QLabel* timeLabel() const { return m_time; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void makeIcons();
    void refresh();
    void onPlayPause();
    void onSliderMoved();

    QPointer<MediaPlayerComponent> m_player;
    QToolButton* m_playPause;
    QToolButton* m_stop;
    QSlider* m_slider;
    QLabel* m_time;
    QTimer* m_poll;
    QIcon m_playIcon;
    QIcon m_pauseIcon;
    QIcon m_stopIcon;
    bool m_updating = false;
};
