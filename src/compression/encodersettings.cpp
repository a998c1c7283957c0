#include "compression/encodersettings.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>

namespace mp3encoder {

namespace {

// Enter in an option list's text field would make QComboBox pick the entry whose text was typed
// ("320 Kbit/s" + Enter); only a pick from the drop-down, with the mouse or the arrow keys, counts.
class TypedTextIsNoPick : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
};

void fill(QComboBox* list, const QStringList& entries, qint16 shown)
{
    if (!list)
        return;
    list->setInsertPolicy(QComboBox::NoInsert);
    const QString filterName = QStringLiteral("typedTextIsNoPick");
    if (!list->findChild<QObject*>(filterName, Qt::FindDirectChildrenOnly)) {
        auto* filter = new TypedTextIsNoPick(list);
        filter->setObjectName(filterName);
        list->installEventFilter(filter);
        if (QLineEdit* field = list->lineEdit()) {
            field->installEventFilter(filter);
            // A completion would put an entry's text in the field that the user never typed.
            list->setCompleter(nullptr);
        }
    }
    list->clear();
    list->addItems(entries);
    // Showing the entry is a text change like the user's, so the flag lists store this position.
    list->setCurrentIndex(shown >= 0 && shown < entries.size() ? shown : -1);
}

}  // namespace

qint16 selectedPosition(const QComboBox* list)
{
    if (!list)
        return -1;
    // The entry whose text the field shows, exactly and with letter case; typed text that matches
    // no entry leaves none selected.
    const int index = list->findText(list->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return qint16(index >= 0 ? index : -1);
}

void llenarbitrate(QComboBox* list, qint16 shown)
{
    QStringList entries;
    for (qint16 rate : bitRates())
        entries << QStringLiteral("%1 Kbit/s").arg(rate);
    fill(list, entries, shown);
}

void llenarderechos(QComboBox* list, qint16 shown)
{
    fill(list, {QStringLiteral("Si"), QStringLiteral("No")}, shown);
}

void llenarmodo(QComboBox* list, qint16 shown)
{
    fill(list, {QStringLiteral("Down Mix Activado"), QStringLiteral("Down Mix Desactivado")}, shown);
}

void llenaroriginal(QComboBox* list, qint16 shown)
{
    fill(list, {QStringLiteral("Si"), QStringLiteral("No")}, shown);
}

}  // namespace mp3encoder
