#include "ui/Fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>

namespace kx::ui {

QFont designFont(const QString& family, double pointSize, bool bold)
{
    QFont font = QApplication::font();
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) != 0) {
        QStringList families;
        if (family.compare(QLatin1String("Palatino Linotype"), Qt::CaseInsensitive) == 0)
            families = { QStringLiteral("Palatino Linotype"), QStringLiteral("TeX Gyre Pagella"),
                QStringLiteral("URW Palladio L"), QStringLiteral("P052"), QStringLiteral("Palatino") };
        else if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
            families = { QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                QStringLiteral("Tinos"), QStringLiteral("Times") };
        else
            families = { family };
        if (families.size() > 1)
            font.setStyleHint(QFont::Serif); // the last resort is any serif face
        font.setFamilies(families);
    }
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont fittingFont(QFont font, const QString& text, int width)
{
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    return font;
}

void setFittingText(QLabel* label, const QString& text, const QFont& base)
{
    const QFont fitted = fittingFont(base, text, label->contentsRect().width());
    if (fitted != label->font())
        label->setFont(fitted);
    label->setText(text);
}

void fitCaption(QWidget* control)
{
    // A push button's size hint keeps a minimum width of the style's: its caption fits when the
    // text and the style's margins do.
    const auto tooWide = [control] {
        if (const auto* push = qobject_cast<QPushButton*>(control))
            return push->fontMetrics().horizontalAdvance(push->text())
                + 2 * push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push)
                > push->width();
        return control->sizeHint().width() > control->width();
    };
    QFont font = control->font();
    while (font.pointSizeF() > 6.0 && tooWide()) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        control->setFont(font);
    }
}

} // namespace kx::ui
