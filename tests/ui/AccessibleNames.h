#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace kx::test {

// The caption a control shows, as a screen reader should announce it: the text without its
// access key marker; empty for a control without a caption.
inline QString shownCaption(const QWidget& widget)
{
    QString caption;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        caption = button->text();
    else if (const auto* frame = qobject_cast<const QGroupBox*>(&widget))
        caption = frame->title();
    else if (const auto* label = qobject_cast<const QLabel*>(&widget))
        caption = label->text();
    caption.remove(u'&');
    return caption.trimmed();
}

// What the accessibility bus announces as the control's name.
inline QString announcedName(QWidget& widget)
{
    // The interface is made afresh: the bus's cache may still hold one made for a widget since
    // deleted at the same address.
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(&widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

// Every visible control of a window: one with a caption carries no fixed accessible name and is
// announced by the caption it shows now; one without a caption (a list, a text box, a picture) has
// a short description. A frame is announced by its caption (a frame without one only groups and
// needs none).
inline void expectNamesFollowCaptions(QWidget& window)
{
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->objectName().isEmpty()
            || widget->objectName().startsWith(QStringLiteral("qt_")))
            continue;
        const std::string name = widget->objectName().toStdString();
        const QString caption = shownCaption(*widget);
        const auto* label = qobject_cast<const QLabel*>(widget);
        const bool frame = qobject_cast<const QGroupBox*>(widget) != nullptr;
        if (frame && !caption.isEmpty()) {
            EXPECT_EQ(announcedName(*widget), caption) << name;
        } else if (!caption.isEmpty() && !(label && label->textFormat() == Qt::RichText)) {
            EXPECT_EQ(widget->accessibleName(), QString()) << name;
            // Push buttons are announced by the caption they show; labels and option buttons by
            // their text or their frame's, as the toolkit decides.
            if (qobject_cast<const QPushButton*>(widget)) {
                EXPECT_EQ(announcedName(*widget), caption) << name;
            }
        } else if (qobject_cast<const QAbstractButton*>(widget)
            || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QLineEdit*>(widget)
            || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
            || qobject_cast<const QPlainTextEdit*>(widget) || (label && !label->pixmap().isNull())) {
            EXPECT_FALSE(announcedName(*widget).isEmpty()) << name;
        }
    }
}

} // namespace kx::test
