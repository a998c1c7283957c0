#pragma once

#include "compression/batchdriver.h"
#include "output/outputfolder.h"
#include "platform/context.h"
#include "platform/playerfailure.h"
#include "platform/windowregistry.h"

#include <QMainWindow>
#include <memory>

namespace Ui {
class fmrencode;
}
class EncoderComponent;
class MediaPlayerComponent;
class Timer;
class QLabel;
class QMenu;
class CompressionQueue;

// The main window: hosts every tool of the program and owns the shared state.
class fmrencode : public QMainWindow, public LoadableWindow, public OutputFolderOwner, public BatchView {
    Q_OBJECT
public:
    explicit fmrencode(AppContext& context, QWidget* parent = nullptr);
    ~fmrencode() override;

    void load() override;

    // The stored positions of the four option lists, read by each entry of a batch.
    qint16 bitrate = 0;
    qint16 modo = 0;
    qint16 derechos = 0;
    qint16 original = 0;

    // The batch over the queue, started by "Comprimir" (fmrencode_batch.cpp).
    BatchDriver* batchDriver() const { return m_batch; }

    Ui::fmrencode* form() const { return ui.get(); }
    AppContext& context() const { return m_context; }
    EncoderComponent* Mp3Enc1() const { return m_encoder.get(); }
    MediaPlayerComponent* MediaPlayer1() const { return m_player; }
    Timer* Timer1() const;
    Timer* Timer2() const;

    // The output folder box Text1, for the chooser that this window owns.
    QString outputFolder() const override;
    void setOutputFolder(const QString& folder) override;

    // What the batch reads and shows here.
    Settings batchSettings() const override;
    std::optional<QString> batchOutput(qint16 position) const override;
    void setBatchLocked(bool locked) override;
    void showBatchEntry(const QString& input, const std::optional<QString>& output) override;
    void clearBatchEntry(bool unframed) override;
    void setBatchProgressMaximum(int maximum) override;
    void setBatchProgress(int value) override;
    QWidget* batchWindow() override { return this; }

    // The exit of the program: menu "&Salir", Ctrl+S (only while the menu is usable) and the close box.
    void salir();

    // Plays a file given by its native path (the command line, a drop on the player's frame), or says
    // in a message why it cannot: no sound device, or a place no drive letter reaches.
    void playFile(const QString& nativePath);

    // What the desktop's media controls ask of the window (desktopsession.cpp). A file opened from there
    // plays as a drop of it on the player's frame does; false when the player takes no file of its kind.
    bool openFile(const QString& nativePath);
    // The queue entry `step` places from the one playing, when the file playing came from the queue:
    // whether there is one, and playing it as a click on it does.
    bool canPlayQueueStep(int step) const;
    void playQueueStep(int step);

signals:
    // What the media controls may do changed without the player saying so: the queue changed, or a
    // batch locked or unlocked the player panel.
    void playerChoicesChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildStatusBar();
    void placePlayerInTabOrder();
    void updateClock();
    static void setMenuEnabled(QMenu* menu, bool on);
    void setLocked(bool locked);

    // Each subsystem wires its own handlers (fmrencode_*.cpp).
    void connectSettings();
    void connectQueue();
    void connectBatch();
    void connectOutput();
    void connectPlayer();
    void connectPlayerConfig();
    void connectInfo();
    void queueDropped(const QStringList& nativePaths, const QStringList& unnamable);
    void playQueueEntry(int position);
    // Where the file playing stands in the queue; -1 when it did not come from there or has left it.
    int queuePositionPlaying() const;
    // The one way a file the player cannot play is told to the user, whoever found it out.
    void tellPlayerFailure(const QString& file, PlayerFailure failure, const QString& detail = QString());

public:
    // The compression queue, shown in List1 and lstrutacompleta (fmrencode_queue.cpp); its data is a
    // BatchQueue, which the batch reads.
    CompressionQueue* queue() const { return m_queue; }

    // Lock and unlock the window while a batch runs.
    void bloquear();
    void desbloquear();

private:
    AppContext& m_context;
    std::unique_ptr<Ui::fmrencode> ui;
    std::unique_ptr<EncoderComponent> m_encoder;
    MediaPlayerComponent* m_player = nullptr;
    CompressionQueue* m_queue = nullptr;  // created by connectQueue(), a child of this window
    BatchDriver* m_batch = nullptr;       // created by connectBatch(), a child of this window
    QString m_fromQueue;                  // the program path last played from the queue
    class QTimer* m_clock = nullptr;
    QLabel* m_timePanel = nullptr;
    QLabel* m_datePanel = nullptr;
};
