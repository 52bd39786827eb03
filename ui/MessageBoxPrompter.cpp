/*
 * Shows the prompter's messages as modal message boxes over the parent window. All three entry
 * points go through showBox, which sets the icon, the buttons and the default button. Before
 * showing, showBox turns each LineBreak into a newline. Only question reads the result: it is true
 * just when Yes was pressed.
 */
#include "ui/MessageBoxPrompter.h"

#include "app/AppInfo.h"

#include <QMessageBox>

namespace kx::ui {

namespace {

// Message texts join their lines with LineBreak; a message box breaks lines at "\n".
QString boxText(const QString& text)
{
    QString shown = text;
    shown.replace(LineBreak, QStringLiteral("\n"));
    return shown;
}

int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& title,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, boxText(text), buttons, parent);
    box.setDefaultButton(defaultButton);
    // Plain text, so characters that look like markup show as typed.
    box.setTextFormat(Qt::PlainText);
    // Blocks in the box's own event loop and returns the standard button that closed it.
    return box.exec();
}

} // namespace

void MessageBoxPrompter::information(const QString& text, const QString& title)
{
    showBox(m_parent, QMessageBox::Information, text, title, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxPrompter::question(const QString& text, const QString& title)
{
    // Yes is the default button. Any other result, including closing the box, gives false.
    return showBox(m_parent, QMessageBox::NoIcon, text, title, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes)
        == QMessageBox::Yes;
}

void MessageBoxPrompter::notice(const QString& text, const QString& title)
{
    showBox(m_parent, QMessageBox::NoIcon, text, title, QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace kx::ui
