#pragma once

#include "app/AppInfo.h"
#include "app/Prompter.h"
#include "app/Shell.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kx::ui {

// The addresses behind "Visit Now" and "Send Now"; an empty one leaves its button disabled.
struct AboutAddresses
{
    QString web = WebSiteAddress;
    QString mail = MailToAddress;
};

// The About dialog: the program's icon, title and what it does, the project's page and support
// address behind "Visit Now" and "Send Now", and the libraries it runs on.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    frmAbout(Shell& shell, Prompter& prompter, QWidget* mainWindow = nullptr, AboutAddresses addresses = {});

    // "&About Kestrix": the dialog created afresh and shown modally.
    static void showAbout(
        Shell& shell, Prompter& prompter, QWidget* mainWindow, const AboutAddresses& addresses = {});

    // "About " and the title up to its first " v" ("Kestrix v2.00" gives "About Kestrix").
    static QString caption(const QString& appTitle);
    // The libraries the running program uses, with their versions: "Qt 6.4.2, GMime 3.2.13, SQLite 3.40.1".
    static QString librariesText();
    // What the address labels show: the address, or that there is none yet.
    static QString webAddressText(const QString& address);
    static QString mailAddressText(const QString& address);
    // The tool tips of the disabled buttons while there is no address.
    static QString noWebPageTip();
    static QString noMailAddressTip();

private:
    void openAndClose(const QString& address);

    Shell& m_shell;
    Prompter& m_prompter;
    AboutAddresses m_addresses;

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
