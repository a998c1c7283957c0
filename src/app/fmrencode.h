#pragma once

#include "compression/batchrules.h"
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
class fmrencode : public QMainWindow, public LoadableWindow, public OutputFolderOwner {
    Q_OBJECT
public:
    explicit fmrencode(AppContext& context, QWidget* parent = nullptr);
    ~fmrencode() override;

    void load() override;

    // Shared state, read and written by the code modules and the other windows.
    float max = 0;           // progress maximum of the entry being compressed
    qint16 contcuad = 0;     // tick counter and progress value
    qint16 bitrate = 0;      // stored positions of the four option lists
    qint16 modo = 0;
    qint16 derechos = 0;
    qint16 original = 0;
    qint16 contador = 0;     // queue position of the entry being compressed

    // Starts compressing the queue entry at contador.
    void comp();
    // The start routine of one queue entry; returns the progress maximum (0 for an empty queue).
    qint32 comprimir(qint16 b, qint16 d, qint16 m, qint16 o, qint16 i);

    Ui::fmrencode* form() const { return ui; }
    AppContext& context() const { return m_context; }
    EncoderComponent* Mp3Enc1() const { return m_encoder.get(); }
    MediaPlayerComponent* MediaPlayer1() const { return m_player; }
    Timer* Timer1() const { return m_timer1; }
    Timer* Timer2() const { return m_timer2; }

    // The output folder box Text1, for the chooser that this window owns.
    QString outputFolder() const override;
    void setOutputFolder(const QString& folder) override;

    // The exit of the program: menu "&Salir", Ctrl+S (only while the menu is usable) and the close box.
    void salir();

    // Plays a file given by its native path (the command line, a drop on the player's frame), or says
    // in a message why it cannot: no sound device, or a place no drive letter reaches.
    void playFile(const QString& nativePath);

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
    void queueDropped(const QStringList& nativePaths);
    // The one way a file the player cannot play is told to the user, whoever found it out.
    void tellPlayerFailure(const QString& file, PlayerFailure failure, const QString& detail = QString());

public:
    // The compression queue over List1 and lstrutacompleta (fmrencode_queue.cpp). Every change of the
    // two lists goes through it, so its index of queued paths stays true.
    CompressionQueue* queue() const { return m_queue; }

    // Lock and unlock the window while a batch runs.
    void bloquear();
    void desbloquear();

private:
    AppContext& m_context;
    Ui::fmrencode* ui;
    std::unique_ptr<EncoderComponent> m_encoder;
    MediaPlayerComponent* m_player = nullptr;
    void onTimer1();
    void onTimer2();
    void onStop();
    void recordOutcome();
    QList<batch::Problem> m_problems;  // files of this batch that did not end as clean MP3s
    batch::OutputNames m_outputNames;  // the MP3 paths this batch has given out
    QString m_renamedTo;               // the current entry's MP3 path when it had to take a free name

    CompressionQueue* m_queue = nullptr;  // created by connectQueue(), a child of this window
    Timer* m_timer1 = nullptr;
    Timer* m_timer2 = nullptr;
    class QTimer* m_clock = nullptr;
    QLabel* m_timePanel = nullptr;
    QLabel* m_datePanel = nullptr;
};
