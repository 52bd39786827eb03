#pragma once

#include "app/Prompter.h"
#include "app/Shell.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kx::ui {

// The About dialog: the program's icon, title and what it does, the project's page and support
// address behind "Visit Now" and "Send Now", and the libraries it runs on.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    frmAbout(Shell& shell, Prompter& prompter, QWidget* mainWindow = nullptr);

    // "&About Kestrix": the dialog created afresh and shown modally.
    static void showAbout(Shell& shell, Prompter& prompter, QWidget* mainWindow);

    // "About " and the title up to its first " v" ("Kestrix v2.00" gives "About Kestrix").
    static QString caption(const QString& appTitle);
    // The libraries the running program uses, with their versions: "Qt 6.4.2, GMime 3.2.13, SQLite 3.40.1".
    static QString librariesText();
    // What the address labels show.
    static QString webAddressText();
    static QString mailAddressText();

private:
    void openAndClose(const QString& address);

    Shell& m_shell;
    Prompter& m_prompter;

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label6;
    QLabel* Label7;
    QPushButton* cmdVisitWeb;
    QPushButton* cmdEmail;
    QLabel* Label3Web;
    QLabel* Label3Mail;
    QLabel* Label5;
};

} // namespace kx::ui
