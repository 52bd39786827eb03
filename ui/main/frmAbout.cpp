/*
 * Builds the About dialog at a fixed size from labels and two buttons placed by layout
 * coordinates. Static helpers produce its texts (caption, library versions, address lines and tool
 * tips), so these can be checked without the dialog. Each button opens its address through the
 * shell and then closes the dialog, and showAbout creates a fresh dialog and runs it modally.
 */
#include "ui/main/frmAbout.h"

#include "app/AppInfo.h"
#include "mailstore/GMimeVersion.h"
#include "rules/SqliteVersion.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "ui/WindowsColour.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace kx::ui {

namespace {

// Navy, used for the title and the two tag lines; setForeColour may lighten it when the window
// background is dark.
const QColor DarkBlue(0, 0, 128);

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

QString frmAbout::caption(const QString& appTitle)
{
    // Only the first " v" counts: "App v1.0 beta" gives "About App", and a title without " v" is
    // kept whole.
    const qsizetype version = appTitle.indexOf(QStringLiteral(" v"));
    return QStringLiteral("About ") + (version < 0 ? appTitle : appTitle.left(version));
}

QString frmAbout::librariesText()
{
    // qVersion reports the Qt version loaded at run time, not the one built against.
    return QStringLiteral("Qt %1, GMime %2, SQLite %3")
        .arg(QString::fromLatin1(qVersion()), mail::gmimeVersion(), sqliteVersion());
}

QString frmAbout::webAddressText(const QString& address)
{
    return address.isEmpty() ? QStringLiteral("No project page yet") : address;
}

QString frmAbout::mailAddressText(const QString& address)
{
    if (address.isEmpty())
        return QStringLiteral("No contact address yet");
    const QString scheme = QStringLiteral("mailto:");
    // A leading "mailto:" (matched case-sensitively) is dropped, so the label shows only the bare
    // address.
    return address.startsWith(scheme) ? address.mid(scheme.size()) : address;
}

QString frmAbout::noWebPageTip()
{
    return QStringLiteral("Kestrix has no project page yet.");
}

QString frmAbout::noMailAddressTip()
{
    return QStringLiteral("Kestrix has no contact address yet.");
}

frmAbout::frmAbout(Shell& shell, Prompter& prompter, QWidget* mainWindow, AboutAddresses addresses)
    : QDialog(mainWindow,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint)
    , m_shell(shell)
    , m_prompter(prompter)
    , m_addresses(std::move(addresses))
{
    setObjectName(QStringLiteral("frmAbout"));
    // The main window's icon, or the application's when there is no main window; Image1 shows the
    // same icon.
    const QIcon icon = mainWindow ? mainWindow->windowIcon() : QApplication::windowIcon();
    setWindowIcon(icon);
    setWindowTitle(caption(AppTitle));

    Image1 = makeLabel(this, QStringLiteral("Image1"), QString());
    Image1->setAccessibleName(QStringLiteral("Kestrix icon"));
    Image1->setScaledContents(true);
    TwipsLayout layout(logicalDpiX());
    // 705 layout units: the same width and height as Image1's entry in Places, so the pixmap fills
    // its label without rescaling.
    const int iconSize = layout.toPixels(705);
    Image1->setPixmap(icon.pixmap(QSize(iconSize, iconSize)));

    Label1 = makeLabel(this, QStringLiteral("Label1"), AppTitle);
    QFont titleFont = designFont(QStringLiteral("Times New Roman"), 15.75, true);
    titleFont.setItalic(true);
    Label1->setFont(titleFont);
    setForeColour(Label1, DarkBlue);

    Label2 = makeLabel(this, QStringLiteral("Label2(1)"), QStringLiteral("For Linux Desktops"));
    QFont platformFont = designFont(QStringLiteral("Times New Roman"), 9);
    platformFont.setItalic(true);
    Label2->setFont(platformFont);

    Label6 = makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Filing Your Email Messages ..."));
    setForeColour(Label6, DarkBlue);
    Label7 = makeLabel(this, QStringLiteral("Label7"), QStringLiteral("Works With Your Maildir Folders !"));
    setForeColour(Label7, DarkBlue);

    cmdVisitWeb = new QPushButton(QStringLiteral("Visit Now"), this);
    cmdVisitWeb->setObjectName(QStringLiteral("cmdVisitWeb"));
    cmdEmail = new QPushButton(QStringLiteral("Send Now"), this);
    cmdEmail->setObjectName(QStringLiteral("cmdEmail"));
    Label3Web = makeLabel(this, QStringLiteral("Label3(0)"), webAddressText(m_addresses.web));
    Label3Mail = makeLabel(this, QStringLiteral("Label3(1)"), mailAddressText(m_addresses.mail));
    // A button without an address to open stays disabled and says why.
    if (m_addresses.web.isEmpty()) {
        cmdVisitWeb->setEnabled(false);
        cmdVisitWeb->setToolTip(noWebPageTip());
    }
    if (m_addresses.mail.isEmpty()) {
        cmdEmail->setEnabled(false);
        cmdEmail->setToolTip(noMailAddressTip());
    }
    Label5 = makeLabel(this, QStringLiteral("Label5"), librariesText());

    // The size and every place below are in layout units that TwipsLayout converts to pixels at
    // the dialog's logical horizontal DPI.
    setFixedSize(layout.toPixels(7095), layout.toPixels(3780));
    // Each entry names a control by its object name, followed by its position and size. The names
    // must match the setObjectName calls exactly, parentheses included, as in "Label2(1)" or
    // "Label3(0)".
    static const ControlPlace Places[] = {
        { "Image1", 120, 120, 705, 705 },
        { "Label1", 1080, 120, 5880, 480 },
        { "Label2(1)", 1080, 600, 5880, 255 },
        { "Label6", 1080, 960, 5880, 255 },
        { "Label7", 1080, 1230, 5880, 255 },
        { "cmdVisitWeb", 1080, 1740, 1335, 390 },
        { "Label3(0)", 2535, 1800, 4440, 270 },
        { "cmdEmail", 1080, 2250, 1335, 390 },
        { "Label3(1)", 2535, 2310, 4440, 270 },
        { "Label5", 120, 3300, 6855, 270 },
    };
    placeControls(layout, this, Places);

    // The lambdas read m_addresses at click time; a button with an empty address is disabled above
    // and cannot fire.
    connect(cmdVisitWeb, &QPushButton::clicked, this, [this] { openAndClose(m_addresses.web); });
    connect(cmdEmail, &QPushButton::clicked, this, [this] { openAndClose(m_addresses.mail); });
}

void frmAbout::showAbout(
    Shell& shell, Prompter& prompter, QWidget* mainWindow, const AboutAddresses& addresses)
{
    // The dialog lives on the stack; exec blocks until it closes, and the dialog is destroyed on
    // return.
    frmAbout dialog(shell, prompter, mainWindow, addresses);
    dialog.exec();
}

void frmAbout::openAndClose(const QString& address)
{
    OpenWithShell(m_shell, m_prompter, address);
    // The dialog closes whether or not the shell took the address.
    close();
}

} // namespace kx::ui
