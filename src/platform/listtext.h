#pragma once

#include <QListWidget>
#include <QString>

// The text of a list's entry at a position; empty for a position outside the list (-1 included).
inline QString textAt(const QListWidget* list, int position)
{
    const QListWidgetItem* item = list && position >= 0 ? list->item(position) : nullptr;
    return item ? item->text() : QString();
}
