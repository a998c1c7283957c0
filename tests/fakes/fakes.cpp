/*
 * Stands in for the program's dialogs, timers, encoder and player so tests can drive them step by
 * step and read back what was asked of them. Calls are logged as strings, and state moves only
 * when a test or the program calls in, never by the clock. TestContext ties the fakes to a real
 * FileSystem and WindowRegistry through one AppContext, whose factories leave the newest encoder
 * and player within the test's reach.
 */
#include "fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

void FakeDialogs::message(Icon icon, const QString& prompt, const QString& title)
{
    messages.append({icon, prompt, title});
    calls << QStringLiteral("message:") + title;
    // Runs after the message is recorded, so the handler already finds it in messages and calls.
    if (onMessage)
        onMessage(messages.last());
}

void FakeDialogs::showModal(QWidget* window)
{
    // A null window is still logged, as "modal:" with no name, but nothing is shown and onModal is
    // skipped.
    calls << QStringLiteral("modal:") + (window ? window->objectName() : QString());
    if (!window)
        return;
    window->show();
    if (onModal)
        onModal(window);
}

bool FakeTimer::setInterval(qint64 ms)
{
    // The range is checked before narrowing to int; a refused value leaves the old interval in
    // force. Zero is accepted and makes ticking() false.
    if (ms < 0 || ms > MaxInterval)
        return false;
    m_interval = int(ms);
    return true;
}

bool FakeTimer::fire()
{
    if (!ticking())
        return false;
    emit tick();
    return true;
}

Timer* FakeTimerFactory::create(QObject* parent)
{
    auto* timer = new FakeTimer(parent);
    // The parent owns the timer; the list holds a QPointer, which turns null when the timer is
    // deleted, hence the null check in named().
    created.emplace_back(timer);
    return timer;
}

FakeTimer* FakeTimerFactory::named(const QString& objectName) const
{
    // Searches from the newest back, so a window opened twice yields its latest timer.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if (*it && (*it)->objectName() == objectName)
            return *it;
    }
    return nullptr;
}

bool FakeEncoder::setBitRate(qint16 kbps)
{
    calls << QStringLiteral("setBitRate %1").arg(kbps);
    return true;
}

bool FakeEncoder::setOriginal(bool on)
{
    calls << QStringLiteral("setOriginal %1").arg(on ? QStringLiteral("true") : QStringLiteral("false"));
    return true;
}

bool FakeEncoder::setCopyright(bool on)
{
    calls << QStringLiteral("setCopyright %1").arg(on ? QStringLiteral("true") : QStringLiteral("false"));
    return true;
}

bool FakeEncoder::setDownMixOff(bool off)
{
    calls << QStringLiteral("setDownMixOff %1").arg(off ? QStringLiteral("true") : QStringLiteral("false"));
    return true;
}

bool FakeEncoder::setFiles(const QString& input, QString& output)
{
    calls << QStringLiteral("setFiles ") + input + u'|' + output;
    // status() looks up the outcome by the last input recorded here.
    inputs << input;
    outputs << output;
    return true;
}

bool FakeEncoder::start()
{
    calls << QStringLiteral("start");
    current = startStatus;
    readsSinceStart = 0;
    outcome = {EncodeOutcome::Kind::Running, QString()};
    return true;
}

bool FakeEncoder::stop()
{
    calls << QStringLiteral("stop");
    // Only a running encode becomes Stopped; one that has already ended keeps its outcome.
    // Clearing the script keeps leftover values out of the next start().
    if (current >= 0) {
        current = -1;
        script.clear();
        outcome = {EncodeOutcome::Kind::Stopped, QString()};
    }
    return true;
}

qint32 FakeEncoder::status()
{
    calls << QStringLiteral("status");
    // With startStatus 60 and script {30, -1}, successive reads give 60, 60, 60, 30, -1. A
    // negative status is final until start(), and an empty script repeats the last value.
    if (readsSinceStart++ < 3 || current < 0)
        return current;
    if (!script.empty()) {
        current = script.front();
        script.pop_front();
    }
    // The outcome settles on the read that first takes a negative value from the script.
    if (current < 0 && outcome.kind == EncodeOutcome::Kind::Running) {
        const QString input = inputs.value(inputs.size() - 1);
        outcome = outcomes.value(input, EncodeOutcome{EncodeOutcome::Kind::Compressed, QString()});
    }
    return current;
}

bool FakeMediaPlayer::setFileName(const QString& path)
{
    file = path;
    calls << QStringLiteral("setFileName ") + path;
    // Position and state are set before the signals, so slots see the new file already playing
    // from 0.
    position = 0;
    current = State::Playing;
    emit stateChanged();
    emit playStarted();
    return true;
}

bool FakeMediaPlayer::play()
{
    calls << QStringLiteral("play");
    if (file.isEmpty() || current == State::Playing)
        return true;
    // Read before current is overwritten: resuming from a pause must not announce a new start.
    const bool fromStart = current == State::Stopped;
    current = State::Playing;
    emit stateChanged();
    if (fromStart)
        emit playStarted();
    return true;
}

bool FakeMediaPlayer::pause()
{
    calls << QStringLiteral("pause");
    if (current == State::Playing) {
        current = State::Paused;
        emit stateChanged();
    }
    return true;
}

bool FakeMediaPlayer::stop()
{
    calls << QStringLiteral("stop");
    position = 0;
    if (current != State::Stopped) {
        current = State::Stopped;
        emit stateChanged();
    }
    return true;
}

bool FakeMediaPlayer::seekMs(qint64 to)
{
    calls << QStringLiteral("seekMs %1").arg(to);
    if (!file.isEmpty())
        position = to;
    return true;
}

TestContext::TestContext()
{
    QDir base(root.path());
    base.mkpath(QStringLiteral("C"));
    base.mkpath(QStringLiteral("D"));
    DriveMap map;
    map.set(u'C', base.filePath(QStringLiteral("C")));
    map.set(u'D', base.filePath(QStringLiteral("D")));
    files = std::make_unique<FileSystem>(map);
    windows = std::make_unique<WindowRegistry>(context);
    context.dialogs = &dialogs;
    context.timers = &timers;
    context.files = files.get();
    context.settings = &settings;
    context.system = &system;
    context.windows = windows.get();
    // The caller owns the encoder; only a raw pointer stays here. Both factories capture this, so
    // the context must not be moved or copied.
    context.makeEncoder = [this] {
        auto made = std::make_unique<FakeEncoder>();
        encoder = made.get();
        return made;
    };
    context.makePlayer = [this](QWidget* parent) {
        player = new FakeMediaPlayer(parent);
        return player;
    };
}

TestContext::~TestContext()
{
    // Windows are ended and their pending deletions run while the fakes they point to still exist,
    // before the members are destroyed.
    windows->endProgram();
    flushDeletes();
}

QString TestContext::drive(QChar letter) const
{
    return files->driveMap().folder(letter);
}

void TestContext::touch(const QString& programPath, const QByteArray& content) const
{
    const QString path = files->toNative(programPath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

void TestContext::setDrive(QChar letter, const QString& folder) const
{
    // Edits a copy of the current map, so the other drive letters keep their folders.
    DriveMap map = files->driveMap();
    map.set(letter, folder);
    files->setDriveMap(map);
}

void flushDeletes()
{
    // The null receiver covers all objects of this thread; naming the event type leaves other
    // posted events, such as queued save replies, waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
