#include "textfit.h"

#include "platform/flatbutton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace {

// What the user reads: "&Aceptar" shows as "Aceptar", "&&" as one "&".
QString shownText(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

void checkLabel(QLabel* label, QList<ClippedText>& out)
{
    const QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::RichText)
        return;
    const QFontMetrics fm = label->fontMetrics();
    const QRect box
        = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QString shown = label->buddy() ? shownText(text) : text;  // only a label with a buddy has a mnemonic
    if (label->wordWrap()) {
        const QRect needed = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, shown);
        if (needed.height() > box.height() || needed.width() > box.width())
            out << ClippedText{nameOf(label), text, needed.height(), box.height()};
        return;
    }
    const int width = fm.horizontalAdvance(shown);
    if (width > box.width())
        out << ClippedText{nameOf(label), text, width, box.width()};
    else if (fm.height() > box.height()) {
        // A line taller than its box still shows whole when its ink lands inside: a display face in
        // capitals has room to spare above and below its letters.
        const Qt::Alignment align = label->alignment();
        const int lineTop = align & Qt::AlignTop      ? 0
                            : align & Qt::AlignBottom ? box.height() - fm.height()
                                                      : (box.height() - fm.height()) / 2;
        const QRect ink = fm.tightBoundingRect(shown);
        const int inkTop = lineTop + fm.ascent() + ink.top();
        const int inkBottom = lineTop + fm.ascent() + ink.bottom();
        if (inkTop < 0 || inkBottom >= box.height())
            out << ClippedText{nameOf(label), text, fm.height(), box.height()};
    }
}

void checkButton(QAbstractButton* button, QList<ClippedText>& out)
{
    const QString text = shownText(button->text());
    if (text.isEmpty())
        return;
    const QFontMetrics fm = button->fontMetrics();
    const QStyle* style = button->style();
    int available = button->width();
    if (auto* flat = qobject_cast<FlatButton*>(button)) {
        // The caption goes under the picture only where both fit; a tiny button shows its picture alone.
        if (flat->height() < 2 * fm.height() + 4)
            return;
        available = flat->width() - 2;
    } else if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QStyle::SubElement element
            = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        available = style->subElementRect(element, &option, button).width();
    } else if (qobject_cast<QPushButton*>(button)) {
        available = button->width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                    - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    const int width = fm.horizontalAdvance(text);
    if (width > available)
        out << ClippedText{nameOf(button), button->text(), width, available};
}

void checkGroupBox(QGroupBox* frame, QList<ClippedText>& out)
{
    const QString text = shownText(frame->title());
    if (text.isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = frame->alignment();
    const QRect label = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    // The style sizes the caption's box from the text itself: it fits as long as that box stays in the frame.
    if (label.right() > frame->width() - 1 || label.left() < 0)
        out << ClippedText{nameOf(frame), frame->title(), label.width(), frame->width() - std::max(label.left(), 0)};
}

}  // namespace

QList<ClippedText> clippedTexts(QWidget* window)
{
    QList<ClippedText> out;
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->isHidden() && w != window)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label, out);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            checkButton(button, out);
        else if (auto* frame = qobject_cast<QGroupBox*>(w))
            checkGroupBox(frame, out);
    }
    return out;
}

QString describe(const QList<ClippedText>& clipped)
{
    QStringList lines;
    for (const ClippedText& c : clipped)
        lines << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(c.object, c.text).arg(c.needed).arg(c.available);
    return lines.join(u'\n');
}
