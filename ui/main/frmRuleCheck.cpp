/*
 * Builds the dialog that reports one rule list's check findings. A summary line sits over a
 * read-only, wrapping text view of the findings, with a Close button that accepts the dialog.
 * caption and summary are static, so callers can word them without building the dialog. With no
 * findings, the view shows "nothing wrong".
 */
#include "ui/main/frmRuleCheck.h"

#include "filing/RuleCheck.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

namespace kx::ui {

QString frmRuleCheck::caption(ListKind kind)
{
    return ruleCheckCaption(kind);
}

QString frmRuleCheck::summary(ListKind kind, int findings)
{
    // The summary changes with the count. 0 gives the "Nothing is wrong" sentence ending in a full
    // stop. 1 gives "1 problem found in the ... filing rules:" and 3 gives "3 problems found in
    // ...:", where the colon leads into the view below.
    const QString list = QStringLiteral("the %1 filing rules").arg(displayName(kind));
    if (findings == 0)
        return QStringLiteral("Nothing is wrong with ") + list + u'.';
    return QStringLiteral("%1 %2 found in ")
               .arg(findings)
               .arg(findings == 1 ? QStringLiteral("problem") : QStringLiteral("problems"))
        + list + u':';
}

frmRuleCheck::frmRuleCheck(ListKind kind, const QStringList& findings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmRuleCheck"));
    setWindowTitle(caption(kind));
    // Without a parent, the application's icon is used.
    setWindowIcon(parent ? parent->windowIcon() : QApplication::windowIcon());
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25));

    lblSummary = new QLabel(summary(kind, int(findings.size())), this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));

    txtReport = new QPlainTextEdit(this);
    txtReport->setObjectName(QStringLiteral("txtReport"));
    txtReport->setAccessibleName(QStringLiteral("Filing rule check report"));
    txtReport->setReadOnly(true);
    // Long findings wrap at the view's width; nothing lies to the side.
    txtReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtReport->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txtReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One finding per line, joined with line breaks.
    txtReport->setPlainText(findings.isEmpty() ? QStringLiteral("nothing wrong") : findings.join(u'\n'));

    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    // The default button, so Enter in the dialog presses Close.
    cmdClose->setDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    // Stretch factor 1: the report view takes all the extra height when the dialog grows.
    layout->addWidget(txtReport, 1);
    layout->addLayout(buttons);

    // Wide enough for a finding of a long title on one line, as tall as ten findings.
    const TwipsLayout twips(logicalDpiX());
    // 9600 by 4200 twips, turned into pixels at the dialog's horizontal logical DPI.
    resize(twips.toPixels(9600), twips.toPixels(4200));
    // Focus starts on Close rather than in the report view.
    cmdClose->setFocus();
}

} // namespace kx::ui
