#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QWidget;

// Files dragged from a file manager onto a widget (for an item view, onto its viewport). The drag is
// taken only when the widget is enabled and wants at least one of the local paths it carries, or when
// it carries a name the program cannot use, so the drop can say why; the drop hands all its local
// paths, in their order, to the handler, from the event loop once the drop is over. Drags of anything
// but local files (text, links to web pages) are refused, so the pointer shows they cannot land.
class FileDrop : public QObject {
public:
    struct Dropped {
        QStringList paths;  // native paths, in their order
        // Names whose bytes are not UTF-8 text: no path the program holds can name them. Shown with
        // each byte that is not text as U+FFFD.
        QStringList unnamable;
    };
    using Wants = std::function<bool(const QString& nativePath)>;
    using Handler = std::function<void(const Dropped& dropped)>;

    // The filter belongs to the target and goes with it.
    static FileDrop* install(QWidget* target, Wants wants, Handler dropped);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FileDrop(QWidget* target, Wants wants, Handler dropped);
    bool wanted(const Dropped& dropped) const;

    QWidget* m_target;
    Wants m_wants;
    Handler m_dropped;
    bool m_wanted = false;  // whether the drag in progress carries a path the target wants
};
