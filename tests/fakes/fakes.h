#pragma once

#include "platform/audiolength.h"
#include "platform/context.h"
#include "platform/dialogs.h"
#include "platform/encodercomponent.h"
#include "platform/filesystem.h"
#include "platform/mediaplayercomponent.h"
#include "platform/settingsstore.h"
#include "platform/systeminfo.h"
#include "platform/timer.h"
#include "platform/windowregistry.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Records every message box, beep and modal show; never blocks.
class FakeDialogs : public Dialogs {
public:
    struct Message {
        Icon icon;
        QString prompt;
        QString title;
    };
    void message(Icon icon, const QString& prompt, const QString& title) override;
    void beep() override
    {
        ++beeps;
        calls << QStringLiteral("beep");
    }
    void showModal(QWidget* window) override;

    QList<Message> messages;
    int beeps = 0;
    QStringList calls;  // "message:<title>", "beep", "modal:<objectName>", in order
    // Runs while a modal window is "up" (e.g. to press its button); without it the window just stays open.
    std::function<void(QWidget*)> onModal;
    std::function<void(const Message&)> onMessage;
};

// A timer that ticks only when the test says so.
class FakeTimer : public Timer {
    Q_OBJECT
public:
    using Timer::Timer;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool on) override { m_enabled = on; }
    int interval() const override { return m_interval; }
    bool setInterval(qint64 ms) override;
    bool ticking() const { return m_enabled && m_interval > 0; }
    // Delivers one tick if the timer would tick; returns whether it did.
    bool fire();

private:
    bool m_enabled = true;
    int m_interval = 0;
};

class FakeTimerFactory : public TimerFactory {
public:
    Timer* create(QObject* parent) override;
    FakeTimer* named(const QString& objectName) const;  // the last one created with that name
    std::vector<QPointer<FakeTimer>> created;
};

// Records every call by its method's name, with its values (e.g. "setBitRate 160", "setFiles in|out", "start").
class FakeEncoder : public EncoderComponent {
public:
    bool setBitRate(qint16 kbps) override;
    bool setOriginal(bool on) override;
    bool setCopyright(bool on) override;
    bool setDownMixOff(bool off) override;
    bool setFiles(const QString& input, QString& output) override;
    bool start() override;
    bool stop() override;
    qint32 status() override;
    EncodeOutcome lastOutcome() const override { return outcome; }
    // Kept apart from `calls`, whose history the window tests compare as the contract always had it.
    void setUpcoming(const QList<UpcomingFile>& files) override { upcoming << files; }

    QStringList calls;
    QList<QList<UpcomingFile>> upcoming;  // every list the encoder was told, in order
    // Status script: start() loads startStatus; each status() read after the first three returns
    // the next value of `script` (or `status` once it is empty).
    qint32 startStatus = 60;
    std::deque<qint32> script;
    qint32 current = -1;
    int readsSinceStart = 0;
    QStringList inputs;
    QStringList outputs;
    EncodeOutcome outcome;
    // Per-input outcome to report once the file is done (default: Compressed).
    QMap<QString, EncodeOutcome> outcomes;
};

// Lengths the test decides; a probe is only recorded.
class FakeLengthHints : public AudioLengthHints {
public:
    void probe(const QString& path) override { probed << path; }
    std::optional<AudioLength> lookup(const QString& path) const override
    {
        return lengths.contains(path) ? std::optional(lengths.value(path)) : std::nullopt;
    }
    QMap<QString, AudioLength> lengths;
    QStringList probed;
};

// Records every call by its method's name, with its values (e.g. "setVolume -9000", "play"). Once it
// has a file it keeps the state a player would: a new file plays at once, pause and play resume, stop goes
// back to the start; each play from the start is announced, as the real player announces it.
class FakeMediaPlayer : public MediaPlayerComponent {
    Q_OBJECT
    static QString text(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

public:
    using MediaPlayerComponent::MediaPlayerComponent;
    bool setFileName(const QString& path) override;
    bool play() override;
    bool pause() override;
    bool stop() override;
    bool setMute(bool on) override
    {
        calls << QStringLiteral("setMute %1").arg(text(on));
        return true;
    }
    bool setAutoRewind(bool on) override
    {
        calls << QStringLiteral("setAutoRewind %1").arg(text(on));
        return true;
    }
    bool setPlayCount(qint32 n) override
    {
        calls << QStringLiteral("setPlayCount %1").arg(n);
        return true;
    }
    bool setVolume(qint32 v) override
    {
        calls << QStringLiteral("setVolume %1").arg(v);
        level = v;
        return true;
    }
    bool setBalance(qint32 b) override
    {
        calls << QStringLiteral("setBalance %1").arg(b);
        return true;
    }
    QWidget* controls() override { return nullptr; }
    QString fileName() const override { return file; }
    State state() const override { return current; }
    bool hasMedia() const override { return !file.isEmpty(); }
    bool atEnd() const override { return false; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return duration; }
    bool seekMs(qint64 to) override;
    qint32 volume() const override { return level; }

    QStringList calls;
    qint32 level = 0;
    QString file;
    State current = State::Stopped;
    qint64 position = 0;
    qint64 duration = -1;  // as the test says the file lasts
};

class MemorySettingsStore : public SettingsStore {
public:
    bool save(const QString& application, const QString& section, const QString& key, const QString& value) override
    {
        saves << key;
        if (failSaves)
            return false;
        values[application + u'/' + section + u'/' + key] = value;
        return true;
    }
    // Kept at once; the answer comes from the event loop, as the real store's does.
    void saveGroup(const QString& application, const QString& section, const Entries& entries, Written written) override
    {
        QStringList keys;
        for (const auto& [key, value] : entries) {
            keys << key;
            if (!failSaves)
                values[application + u'/' + section + u'/' + key] = value;
        }
        saves += keys;
        groups << keys;
        if (written)
            QMetaObject::invokeMethod(
                &m_replies, [written, kept = !failSaves] { written(kept); }, Qt::QueuedConnection);
    }
    QString read(const QString& application, const QString& section, const QString& key,
                 const QString& fallback) const override
    {
        return values.value(application + u'/' + section + u'/' + key, fallback);
    }
    QMap<QString, QString> values;
    QStringList saves;          // the keys of every save attempted, in order
    QList<QStringList> groups;  // the keys of each group saved as one change
    bool failSaves = false;     // a store that cannot be written: every save is lost

private:
    QObject m_replies;
};

// Counts every read, so a test can tell which values the program asked for.
class FakeSystemInfo : public SystemInfo {
public:
    qint16 platform() const override
    {
        reads << QStringLiteral("platform");
        return platformCode;
    }
    float version() const override
    {
        reads << QStringLiteral("version");
        return versionNumber;
    }
    int build() const override
    {
        reads << QStringLiteral("build");
        return buildNumber;
    }
    qint16 platformCode = WindowsNT;
    float versionNumber = 4.0f;
    int buildNumber = 1381;
    mutable QStringList reads;
};

// A whole program context on fakes, with drives C: and D: in fresh temporary folders.
struct TestContext {
    TestContext();
    ~TestContext();
    QString drive(QChar letter) const;  // native folder of a drive
    QString native(const QString& programPath) const { return files->toNative(programPath); }
    // Creates a file (and its folders) at a program path, e.g. "C:\MUSICA\canto.wav".
    void touch(const QString& programPath, const QByteArray& content = QByteArray()) const;
    // Puts a drive letter on a native folder, which need not exist: then the drive has no disk in it.
    void setDrive(QChar letter, const QString& folder) const;

    QTemporaryDir root;
    FakeDialogs dialogs;
    FakeTimerFactory timers;
    MemorySettingsStore settings;
    FakeSystemInfo system;
    std::unique_ptr<FileSystem> files;
    AppContext context;
    std::unique_ptr<WindowRegistry> windows;
    FakeEncoder* encoder = nullptr;     // owned by the main window once it is built
    FakeMediaPlayer* player = nullptr;  // owned by its parent widget
};

// Deletes what deleteLater() left pending, as the event loop would have by now.
void flushDeletes();
