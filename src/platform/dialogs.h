#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Message boxes, the system beep and modal showing. Everything modal goes through here so a
// test can record it instead of blocking on a box nobody will press.
class Dialogs {
public:
    enum class Icon { None, Critical, Exclamation, Information };
    virtual ~Dialogs() = default;
    virtual void message(Icon icon, const QString& prompt, const QString& title) = 0;  // OK button only
    virtual void beep() = 0;
    virtual void showModal(QWidget* window) = 0;  // returns when the window is closed
};

class QtDialogs : public Dialogs {
public:
    void message(Icon icon, const QString& prompt, const QString& title) override;
    void beep() override;
    void showModal(QWidget* window) override;
    // Prompts of more lines than this show their lines after the first in a scrolling list.
    static constexpr int LongPromptLines = 16;

private:
    static void longMessage(int icon, const QStringList& lines, const QString& title);
};
