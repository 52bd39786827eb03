/*
 * Runs the dialog that locates the Inbox or Sent Items folder by browsing the mail store one level
 * at a time. locate builds the dialog, sets its texts and the stored location, runs it modally and
 * then returns FolderToManage(). Browse lists the top level that m_browser finds in a namespace
 * from m_namespaceSource. Each double click or Enter on a line goes one level deeper through
 * m_browser.choose, until a folder without subfolders completes the path. The read-only path box
 * shows the path built so far, and store errors go to the FailureSink as MailUnreachable.
 */
#include "ui/main/frmConfigureKX.h"

#include "app/AppInfo.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace kx::ui {

namespace {

QString folderName(ListKind kind)
{
    // Any kind other than Inbox is named Sent Items.
    return kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
}

bool isEnterKey(const QKeyEvent* key)
{
    // Both the main Return key and the keypad Enter count.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

QString frmConfigureKX::whichFolderText(ListKind kind)
{
    return QStringLiteral("Locating Your %1 Folder").arg(folderName(kind));
}

QString frmConfigureKX::browseFoldersText(ListKind kind)
{
    return QStringLiteral("Kestrix will process the eMail messages within a desired %1 Folder and ")
               .arg(folderName(kind))
        + QStringLiteral("file them according to your filing rules.");
}

QString frmConfigureKX::browseFolders2Text(ListKind kind)
{
    return QStringLiteral("If you have not yet specified your %1 Folder or if you wish to change your "
                          "specification ... ")
               .arg(folderName(kind))
        + QStringLiteral("  Please use the browse facility below.  ") + LineBreak + LineBreak
        + QStringLiteral("Browse your currently configured mail folders and select your ")
        + QStringLiteral("desired folder by double clicking it on the list.");
}

frmConfigureKX::frmConfigureKX(
    NamespaceSource namespaceSource, Prompter& prompter, FailureSink& failures, QWidget* mainWindow)
    : QDialog(mainWindow,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint)
    , m_namespaceSource(std::move(namespaceSource))
    , m_prompter(prompter)
    , m_failures(failures)
{
    setObjectName(QStringLiteral("frmConfigureKX"));
    setWindowIcon(mainWindow ? mainWindow->windowIcon() : QApplication::windowIcon());
    // The program title for now; locate replaces it with the main window's title when there is
    // one.
    setWindowTitle(AppTitle);

    m_frame = new QGroupBox(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));

    lblWhichFolder = new QLabel(m_frame);
    lblWhichFolder->setObjectName(QStringLiteral("lblWhichFolder"));
    lblWhichFolder->setFont(designFont(QStringLiteral("MS Sans Serif"), 12, true));

    lblBrowseFolders = new QLabel(m_frame);
    lblBrowseFolders->setObjectName(QStringLiteral("lblBrowseFolders"));
    lblBrowseFolders2 = new QLabel(m_frame);
    lblBrowseFolders2->setObjectName(QStringLiteral("lblBrowseFolders2"));
    // Both instructions wrap: the desktop's interface font may be wider than the one they were
    // laid out for.
    for (QLabel* instruction : { lblBrowseFolders, lblBrowseFolders2 }) {
        instruction->setWordWrap(true);
        instruction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    cmdCancel = new QPushButton(QStringLiteral("Cancel Selection"), m_frame);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply = new QPushButton(QStringLiteral("Use Selected Folder"), m_frame);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    cmdBrowseManage = new QPushButton(QStringLiteral("Browse For Desired Folder"), m_frame);
    cmdBrowseManage->setObjectName(QStringLiteral("cmdBrowseManage"));

    txtFolderToManage = new QLineEdit(m_frame);
    txtFolderToManage->setObjectName(QStringLiteral("txtFolderToManage"));
    txtFolderToManage->setAccessibleName(QStringLiteral("Folder location"));
    // The path is built by browsing only: no key, paste or drop reaches it.
    txtFolderToManage->setReadOnly(true);
    // The filter swallows key and input-method events for this box (see eventFilter).
    txtFolderToManage->installEventFilter(this);

    FolderList = new QListWidget(m_frame);
    FolderList->setObjectName(QStringLiteral("FolderList"));
    FolderList->setAccessibleName(QStringLiteral("Mail folders"));
    // Through the filter, Enter on the list acts as a double click.
    FolderList->installEventFilter(this);

    TwipsLayout layout(logicalDpiX());
    setFixedSize(layout.toPixels(9930), layout.toPixels(5580));
    // The object names here must match the setObjectName calls above, or placeControls cannot find
    // the control.
    static const ControlPlace Places[] = {
        { "Frame1", 120, 60, 9690, 5400 },
        { "lblWhichFolder", 240, 300, 6000, 360 },
        { "cmdCancel", 7440, 240, 2040, 420 },
        { "lblBrowseFolders", 240, 780, 9240, 480 },
        { "lblBrowseFolders2", 240, 1290, 9240, 1200 },
        { "cmdBrowseManage", 240, 2580, 2880, 420 },
        { "cmdApply", 3240, 2580, 2400, 420 },
        { "txtFolderToManage", 240, 3120, 9240, 330 },
        { "FolderList", 240, 3540, 9240, 1740 },
    };
    placeControls(layout, this, Places);

    connect(cmdBrowseManage, &QPushButton::clicked, this, &frmConfigureKX::browseForFolder);
    connect(cmdApply, &QPushButton::clicked, this, &frmConfigureKX::useSelectedFolder);
    connect(cmdCancel, &QPushButton::clicked, this, &frmConfigureKX::cancelSelection);
    // Keeps the single-clicked name, which useSelectedFolder appends to the built path.
    connect(FolderList, &QListWidget::itemSelectionChanged, this, &frmConfigureKX::rememberSelection);
    connect(FolderList, &QListWidget::itemDoubleClicked, this, &frmConfigureKX::chooseHighlighted);
}

QString frmConfigureKX::locate(ListKind kind, const QString& storedPath, NamespaceSource namespaceSource,
    Prompter& prompter, FailureSink& failures, QWidget* mainWindow)
{
    frmConfigureKX dialog(std::move(namespaceSource), prompter, failures, mainWindow);
    dialog.setFolderTexts(kind);
    if (mainWindow)
        dialog.setWindowTitle(mainWindow->windowTitle());
    // m_folderToManage starts as the stored path, so closing with the close box hands that path
    // back unchanged.
    dialog.setStoredLocation(storedPath);
    dialog.exec();
    return dialog.FolderToManage();
}

void frmConfigureKX::setFolderTexts(ListKind kind)
{
    lblWhichFolder->setText(whichFolderText(kind));
    lblBrowseFolders->setText(browseFoldersText(kind));
    lblBrowseFolders2->setText(browseFolders2Text(kind));
}

void frmConfigureKX::setStoredLocation(const QString& path)
{
    m_folderToManage = path;
    m_browsedPath = path;
    txtFolderToManage->setText(path);
}

// Returning true swallows the event. In the path box every key except Tab, Backtab and Escape is
// swallowed, and so are input-method events, which would otherwise deliver composed text. In the
// list, Enter is consumed after choosing, so it goes no further.
bool frmConfigureKX::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab and Escape leave the path box to the dialog; no other key reaches it.
        if (watched == txtFolderToManage)
            return key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab && key->key() != Qt::Key_Escape;
        if (watched == FolderList && isEnterKey(key)) {
            chooseHighlighted();
            return true;
        }
    }
    if (watched == txtFolderToManage && event->type() == QEvent::InputMethod)
        return true;
    return QDialog::eventFilter(watched, event);
}

void frmConfigureKX::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels as "Cancel Selection" does, so a folder declined with No is never handed
    // back; the close box keeps its own meaning.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        cancelSelection();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmConfigureKX::fillList(QList<mail::BrowseEntry> entries)
{
    // Sorted as the rule dialogs' browser sorts: by name without regard to case.
    mail::sortByName(entries);
    FolderList->clear();
    for (const mail::BrowseEntry& entry : entries) {
        auto* item = new QListWidgetItem(entry.name);
        // Each item keeps the entry's position for m_browser.choose, because sorting breaks any
        // link between row and position.
        item->setData(Qt::UserRole, entry.position);
        FolderList->addItem(item);
    }
    // The remembered name belonged to the level that was just replaced.
    m_selectedFolderName.clear();
}

void frmConfigureKX::browseForFolder()
{
    FolderList->show();
    FolderList->setEnabled(true);
    txtFolderToManage->clear();
    // Browsing always restarts from the top: the path box and the built path are emptied first.
    m_browsedPath.clear();
    try {
        // Without a source, or with a null namespace, the list is simply empty.
        const mail::NamespacePtr ns = m_namespaceSource ? m_namespaceSource() : nullptr;
        fillList(ns ? m_browser.browseTop(*ns) : QList<mail::BrowseEntry>());
    } catch (const mail::MailStoreError& error) {
        // After a store error the list stays empty, and the error text is reported as
        // MailUnreachable.
        FolderList->clear();
        m_failures.tell(FailureKind::MailUnreachable, error.text());
    }
}

void frmConfigureKX::rememberSelection()
{
    const QList<QListWidgetItem*> selected = FolderList->selectedItems();
    m_selectedFolderName = selected.isEmpty() ? QString() : selected.first()->text();
}

void frmConfigureKX::chooseHighlighted()
{
    QListWidgetItem* item = FolderList->currentItem();
    // The current line must also be selected; a focused but unselected line does nothing.
    if (!item || !item->isSelected())
        return;
    std::optional<mail::FolderBrowser::Choice> choice;
    try {
        choice = m_browser.choose(item->data(Qt::UserRole).toInt(), m_browsedPath);
    } catch (const mail::MailStoreError& error) {
        m_failures.tell(FailureKind::MailUnreachable, error.text());
        return;
    }
    // An empty choice leaves the list and the path as they are.
    if (!choice)
        return;
    m_browsedPath = choice->path;
    txtFolderToManage->setText(m_browsedPath);
    // The path is complete: the list is disabled and hidden, and "Use Selected Folder" takes
    // focus, ready for Enter or a click.
    if (choice->complete) {
        FolderList->setEnabled(false);
        FolderList->hide();
        cmdApply->show();
        cmdApply->setFocus();
        return;
    }
    // Otherwise the next level down replaces the list.
    fillList(choice->entries);
}

QString frmConfigureKX::folderWithoutMailText(const QString& path)
{
    return QStringLiteral("Kestrix cannot file from the folder \"%1\": it only holds other folders.")
        .arg(path);
}

bool frmConfigureKX::holdsMail(const QString& path)
{
    // A folder the store no longer knows is left to the look-up after the dialog, which tells it.
    try {
        const mail::NamespacePtr ns = m_namespaceSource ? m_namespaceSource() : nullptr;
        // The path is split on '/': "Inbox/Work" is looked up as {"Inbox", "Work"}.
        const mail::FolderPtr folder = ns ? ns->folderByPath(path.split(u'/')) : nullptr;
        // A folder that is not found, a null namespace, or (below) a store error all count as
        // holding mail.
        return !folder || folder->canHoldMail();
    } catch (const mail::MailStoreError&) {
        return true;
    }
}

void frmConfigureKX::useSelectedFolder()
{
    // An empty path box brings a message and changes nothing.
    if (txtFolderToManage->text().isEmpty()) {
        m_prompter.information(QStringLiteral("You must complete your selection."), AppTitle);
        return;
    }
    // A folder without subfolders reached: the path box. Otherwise the path built so far, with
    // the folder single-clicked on the level shown.
    QString chosen = txtFolderToManage->text();
    // With the list still shown, browsing stopped partway: a built path "Inbox" with "Work"
    // clicked gives "Inbox/Work", and with nothing clicked the built path is used alone.
    if (!FolderList->isHidden())
        chosen = m_selectedFolderName.isEmpty() ? m_browsedPath
                                                : m_browsedPath + QStringLiteral("/") + m_selectedFolderName;
    // A folder that only holds other folders has no messages to file: the dialog stays on it.
    if (!holdsMail(chosen)) {
        m_prompter.information(folderWithoutMailText(chosen), AppTitle);
        FolderList->setFocus();
        return;
    }
    // A path completed by browsing is accepted without a question.
    if (FolderList->isHidden()) {
        m_folderToManage = chosen;
        accept();
        return;
    }
    m_folderToManage = chosen;
    txtFolderToManage->setText(m_folderToManage);
    // Answering No leaves the dialog open while m_folderToManage keeps the chosen path.
    if (m_prompter.question(QStringLiteral("Are you ready to proceed?"), AppTitle))
        accept();
}

void frmConfigureKX::cancelSelection()
{
    // Emptied so locate returns an empty path for a cancelled selection.
    m_folderToManage.clear();
    reject();
}

} // namespace kx::ui
