#pragma once

#include "platform/context.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <typeindex>
#include <vector>

// A window that runs its own steps when it is created (its load).
class LoadableWindow {
public:
    virtual ~LoadableWindow() = default;
    virtual void load() {}
};

// Each window exists at most once. get() creates and loads a window hidden when it is absent;
// show() does the same and shows it, or only brings it forward when it is there already.
// Closing a window destroys it; the next reference builds it afresh.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    explicit WindowRegistry(AppContext& context, QObject* parent = nullptr)
        : QObject(parent)
        , m_context(context)
    {}

    template <class W> W* find() const
    {
        auto it = m_windows.find(std::type_index(typeid(W)));
        return it == m_windows.end() ? nullptr : static_cast<W*>(it->second.data());
    }

    // The window every later one belongs to (the main window): each is created with it as parent, so
    // the window system keeps it over its owner and it goes with it. It stays a window of its own.
    void setOwner(QWidget* owner) { m_owner = owner; }

    template <class W> W* get()
    {
        if (W* w = find<W>())
            return w;
        W* w = new W(m_context, m_owner.data());
        if (!w->isWindow())
            w->setWindowFlag(Qt::Window);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->installEventFilter(this);
        m_windows[std::type_index(typeid(W))] = w;
        m_order.push_back(w);
        // The load runs with the window already registered, so it can refer to itself.
        static_cast<LoadableWindow*>(w)->load();
        return find<W>();
    }

    template <class W> W* show()
    {
        W* w = get<W>();
        if (w)
            present(w);
        return w;
    }

    // Unload: the window's own closing steps run (closeEvent), then it is destroyed.
    template <class W> void close()
    {
        if (W* w = find<W>())
            w->close();
    }

    // Ends the program: every window, shown or hidden, is destroyed at once without its closing steps.
    void endProgram();
    bool ended() const { return m_ended; }

signals:
    void programEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void present(QWidget* w);
    AppContext& m_context;
    QPointer<QWidget> m_owner;
    std::map<std::type_index, QPointer<QWidget>> m_windows;
    std::vector<QPointer<QWidget>> m_order;
    bool m_ended = false;
};
