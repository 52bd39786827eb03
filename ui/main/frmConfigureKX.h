#pragma once

#include "app/Prompter.h"
#include "mailstore/FolderBrowser.h"
#include "mailstore/MailStore.h"
#include "rules/FilingRule.h"

#include <QDialog>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kx::ui {

// Gives the namespace browsing starts from; throws mail::MailStoreError when the mail store
// cannot be reached.
using NamespaceSource = std::function<mail::NamespacePtr()>;

// The folder location dialog: the user picks the Inbox or the Sent Items folder by browsing the
// mail folders one level at a time. The chosen path leaves through FolderToManage: the path
// chosen, the location the dialog was opened with when its close box was used, or the empty
// text after "Cancel Selection" or Escape.
class frmConfigureKX : public QDialog
{
    Q_OBJECT
public:
    // The mail store's failures met while browsing go to failures; the prompter asks and informs.
    frmConfigureKX(NamespaceSource namespaceSource, Prompter& prompter, FailureSink& failures,
        QWidget* mainWindow = nullptr);

    // The location commands' steps around the dialog: the texts for the folder being located,
    // the stored location in the path box, the main window's caption, the dialog shown modally.
    // Returns FolderToManage as the dialog left it.
    static QString locate(ListKind kind, const QString& storedPath, NamespaceSource namespaceSource,
        Prompter& prompter, FailureSink& failures, QWidget* mainWindow);

    // Sets the three texts that name the folder being located.
    void setFolderTexts(ListKind kind);
    // Shows the stored location in the path box; FolderToManage starts as it.
    void setStoredLocation(const QString& path);

    const QString& FolderToManage() const { return m_folderToManage; }
    const QString& SelectedFolderName() const { return m_selectedFolderName; }

    // The texts for the folder being located.
    static QString whichFolderText(ListKind kind);
    static QString browseFoldersText(ListKind kind);
    static QString browseFolders2Text(ListKind kind);
    // Told when the folder chosen only holds other folders.
    static QString folderWithoutMailText(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void browseForFolder();
    void chooseHighlighted();
    void useSelectedFolder();
    void cancelSelection();
    void rememberSelection();
    // Whether messages can stand in the folder the path names (true for one the store does not know).
    bool holdsMail(const QString& path);
    void fillList(QList<mail::BrowseEntry> entries);

    NamespaceSource m_namespaceSource;
    Prompter& m_prompter;
    FailureSink& m_failures;
    mail::FolderBrowser m_browser;
    QString m_folderToManage;
    QString m_selectedFolderName;
    // The path that browsing has built: the path box shows it, or after a No to "Are you ready to
    // proceed?" the path with the single-clicked folder added, which further browsing never
    // builds on.
    QString m_browsedPath;

    QGroupBox* m_frame;
    QLabel* lblWhichFolder;
    QLabel* lblBrowseFolders;
    QLabel* lblBrowseFolders2;
    QPushButton* cmdCancel;
    QPushButton* cmdApply;
    QPushButton* cmdBrowseManage;
    QLineEdit* txtFolderToManage;
    QListWidget* FolderList;
};

} // namespace kx::ui
