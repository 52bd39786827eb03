/*
 * Shows the dialog where one Inbox or Sent Items filing rule is added or edited, along with a
 * browser that picks the rule's target folder. The constructor builds the controls, places them
 * from twip tables, then loads the recent-value lists, the defaults and, when editing, the stored
 * rule, in that order. form and setForm turn the controls into a RuleForm and back. Defaults, the
 * stored rule, the completeness check and saving all go through them. The folder browser walks the
 * mail store one level at a time through m_browser. It keeps FolderList, the target box and the
 * Select button's caption in step.
 */
#include "ui/rules/FilingRuleDialog.h"

#include "app/AppInfo.h"
#include "app/AtomicFile.h"
#include "app/Clock.h"
#include "app/Prompter.h"
#include "app/SettingsKeys.h"
#include "filing/FolderPaths.h"
#include "rules/DropdownList.h"
#include "rules/RuleDatabase.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "ui/WindowsColour.h"
#include "ui/rules/ComboDropdownBox.h"
#include "ui/rules/RuleDialogOwner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <cerrno>

namespace kx::ui {

namespace {

const QString SelectCaption = QStringLiteral("Select");
const QString SaveInListCaption = QStringLiteral("Save In Dropdown List");
const QString DeleteThisItem = QStringLiteral("Delete This Item?");
// The run of blanks leaves the gap that place lays the day-count box over.
const QString DaysAgoCaption = QStringLiteral("More Than             Days Ago");

// Back colours of the text boxes, combo boxes and folder list.
constexpr quint32 ToolTipBackColour = 0x80000018u;
constexpr quint32 WindowBackColour = 0x80000005u;
constexpr quint32 LightYellow = 0x00C0FFFFu;

// The window's inside, in twips: the Inbox dialog measures 9855 by 7020 and the Sent Items dialog
// 9885 by 6945 with borders and title bar.
constexpr int ClientWidth[] = { 9735, 9765 };
constexpr int ClientHeight[] = { 6570, 6495 };

// The background of a text box, combo box or list box.
void setBaseColour(QWidget* widget, quint32 value)
{
    QPalette palette = widget->palette();
    const QColor base = windowsColour(value, palette);
    palette.setColor(QPalette::Base, base);
    // Text on it takes the tool-tip text colour; on a colour of its own, a text colour that reads
    // there whatever the colour scheme.
    palette.setColor(QPalette::Text,
        value == ToolTipBackColour ? palette.color(QPalette::ToolTipText)
                                   : readableOn(palette.color(QPalette::Text), base));
    widget->setPalette(palette);
}

QString indexed(const char* name, int index)
{
    // Builds names such as "txtValue(3)", which place's table and control() use to look controls
    // up.
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

QString quoted(const QString& text)
{
    return QuoteChar + text + QuoteChar;
}

// A frame's caption begins with blanks that make room for its check box.
QString boxedCaption(const QString& text)
{
    return QStringLiteral("       ") + text;
}

// Sets one option button of a group from a value: true chooses it, false clears it alone, so a
// group can end up with no option chosen as the stored rule had it.
void setOption(QRadioButton* option, bool chosen)
{
    if (chosen) {
        option->setChecked(true);
    } else if (option->isChecked()) {
        // An auto-exclusive button cannot uncheck itself, so exclusivity is lifted around the
        // change.
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
}

// Unchosen options are cleared before any is chosen. All-false leaves the group empty, and a
// single true leaves just that option checked. If two are marked chosen, the later one stays
// checked through auto-exclusivity.
void setGroup(std::initializer_list<std::pair<QRadioButton*, bool>> group)
{
    for (const auto& [option, chosen] : group) {
        if (!chosen)
            setOption(option, false);
    }
    for (const auto& [option, chosen] : group) {
        if (chosen)
            setOption(option, true);
    }
}

QString datePickerFormat()
{
    // Widens a two-digit year in the locale's short format to four digits. For example, "M/d/yy"
    // becomes "M/d/yyyy", while a format already holding "yyyy" is kept.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

} // namespace

FilingRuleDialog::FilingRuleDialog(
    ListKind kind, RuleDialogMode mode, qint32 ruleId, const RuleDialogServices& services, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::CustomizeWindowHint)
    , m_kind(kind)
    , m_mode(mode)
    , m_ruleId(mode == RuleDialogMode::Add ? -1 : ruleId)
    , m_services(services)
    , m_layout(screen() ? screen()->logicalDotsPerInch() : 96.0)
{
    setObjectName(formName(kind));
    // The places in twips were made for the interface font at 8 points.
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25));
    setWindowTitle(kind == ListKind::Inbox ? QStringLiteral("Inbox Filing Rule")
                                           : QStringLiteral("Sent Items Filing Rule"));
    // build creates the named controls that place looks up. load then fills them and moves the
    // dialog to the owner's corner, which needs the fixed size that place sets.
    build();
    place();
    load();
}

QString FilingRuleDialog::formName(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("frmInboxFilingRule")
                                   : QStringLiteral("frmSentItemsFilingRule");
}

bool FilingRuleDialog::open(
    ListKind kind, RuleDialogMode mode, qint32 ruleId, const RuleDialogServices& services, QWidget* parent)
{
    // Edit opens only for a rule that can still be read. A database error is reported, and a
    // missing rule is told to the user; both return false without showing the dialog.
    if (mode == RuleDialogMode::Edit) {
        std::optional<FilingRule> rule;
        try {
            rule = services.database.ruleById(ruleId);
        } catch (const RuleDatabaseError& error) {
            services.folders.failures().tell(FailureKind::RuleDatabase, error.text());
            return false;
        }
        if (!rule) {
            services.prompter.information(
                QStringLiteral("The selected filing rule no longer exists."), AppTitle);
            return false;
        }
    }
    FilingRuleDialog dialog(kind, mode, ruleId, services, parent);
    dialog.exec();
    // True comes back whichever way the modal dialog was closed.
    return true;
}

// ---- building -------------------------------------------------------------------------------

void FilingRuleDialog::build()
{
    const bool inbox = m_kind == ListKind::Inbox;
    const auto frame = [](QWidget* parent, const QString& name, const QString& title) {
        auto* box = new QGroupBox(title, parent);
        box->setObjectName(name);
        // The toolkit would announce a frame by the caption of the first frame of the dialog;
        // these captions never change, so each frame is named by its own.
        box->setAccessibleName(title.trimmed());
        return box;
    };
    const auto checkBox
        = [](QWidget* parent, const QString& name, const QString& text, const QString& access) {
              auto* box = new QCheckBox(text, parent);
              box->setObjectName(name);
              // A box with a caption is announced by it; one without (its frame's caption names
              // it) is described.
              if (text.trimmed().isEmpty())
                  box->setAccessibleName(access);
              return box;
          };
    const auto option = [this](QWidget* parent, int index, const QString& text) {
        auto* button = new QRadioButton(text, parent);
        button->setObjectName(indexed("optContent", index));
        // optContent and txtValue are keyed by the numbers passed here, not by screen order. form,
        // setForm and place rely on the same keys.
        optContent.insert(index, button);
        return button;
    };
    const auto textBox = [this, inbox](QWidget* parent, int index, const QString& access, bool dropTarget) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(indexed("txtValue", index));
        edit->setAccessibleName(access);
        // The Inbox dialog's condition text boxes take text dropped on them.
        edit->setAcceptDrops(inbox && dropTarget);
        setBaseColour(edit, inbox ? ToolTipBackColour : WindowBackColour);
        txtValue.insert(index, edit);
        return edit;
    };
    const auto comboBox = [inbox](QWidget* parent, const QString& name, const QString& access) {
        auto* box = new QComboBox(parent);
        box->setObjectName(name);
        box->setAccessibleName(access);
        box->setEditable(true);
        // Typed text never becomes an entry by itself and no completer is offered. Entries come
        // only from the loaded recent-value lists.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setMaxVisibleItems(12);
        setBaseColour(box, inbox ? ToolTipBackColour : WindowBackColour);
        return box;
    };
    const auto button = [](QWidget* parent, const QString& name, const QString& text) {
        auto* push = new QPushButton(text, parent);
        push->setObjectName(name);
        // With auto-default off, a focused button does not become the default, so Enter does not
        // press it.
        push->setAutoDefault(false);
        return push;
    };

    // 1) the title and the conditions
    QGroupBox* settings = frame(this, QStringLiteral("fmeRuleSettings"),
        QStringLiteral(
            "1) Specify Rule Title And All Desired Settings ... A Message Must Satisfy All Specified "
            "Settings To Be Filed.  "));
    auto* titleLabel = new QLabel(QStringLiteral("Title:"), settings);
    titleLabel->setObjectName(indexed("Label1", 0));
    txtFilingRuleTitle
        = comboBox(settings, QStringLiteral("txtFilingRuleTitle"), QStringLiteral("Rule title"));
    titleLabel->setBuddy(txtFilingRuleTitle);
    // The title row's Close button is key 2, which cmdConditionClicked turns into close().
    cmdCondition.insert(2, button(settings, indexed("cmdCondition", 2), QStringLiteral("Close")));

    const QString addressField = inbox ? QStringLiteral("From") : QStringLiteral("To");
    QGroupBox* address = frame(settings, QStringLiteral("fmeFromField"),
        boxedCaption(inbox ? quoted(addressField)
                           : quoted(addressField) + QStringLiteral(" [First ")
                    + quoted(QStringLiteral("Recipient <=> Rule")) + QStringLiteral(" Match Will Control]")));
    chkAddress = checkBox(address, inbox ? QStringLiteral("chkFrom") : QStringLiteral("chkTo"), QString(),
        addressField + QStringLiteral(" condition"));
    option(address, 0, QStringLiteral("Starts With"));
    option(address, 1, QStringLiteral("Contains"));
    textBox(address, 0, addressField + QStringLiteral(" text"), true);

    QGroupBox* ccbcc
        = frame(settings, QStringLiteral("fmeCCBCC"), boxedCaption(quoted(QStringLiteral("CC Or BCC"))));
    chkCCBCC = checkBox(ccbcc, QStringLiteral("chkCCBCC"), QString(), QStringLiteral("CC or BCC condition"));
    option(ccbcc, 12, QStringLiteral("Starts With"));
    option(ccbcc, 13, QStringLiteral("Contains"));
    textBox(ccbcc, 5, QStringLiteral("CC or BCC text"), true);

    QGroupBox* subject
        = frame(settings, QStringLiteral("fmeSubjectField"), boxedCaption(quoted(QStringLiteral("Subject"))));
    chkSubject
        = checkBox(subject, QStringLiteral("chkSubject"), QString(), QStringLiteral("Subject condition"));
    option(subject, 5, QStringLiteral("Starts With"));
    // Subject's Contains is key 4 and its Starts With key 5, the reverse of the other frames;
    // form, setForm and place use the same pairs.
    option(subject, 4, QStringLiteral("Contains"));
    textBox(subject, 2, QStringLiteral("Subject text"), true);

    QGroupBox* body
        = frame(settings, QStringLiteral("fmeBody"), boxedCaption(quoted(QStringLiteral("Body"))));
    chkBody = checkBox(body, QStringLiteral("chkBody"), QString(), QStringLiteral("Body condition"));
    option(body, 14, QStringLiteral("Starts With"));
    option(body, 15, QStringLiteral("Contains"));
    textBox(body, 6, QStringLiteral("Body text"), true);

    const QString dateField = inbox ? QStringLiteral("Received") : QStringLiteral("Sent");
    QGroupBox* date = frame(settings, QStringLiteral("fmeReceivedTime"), boxedCaption(quoted(dateField)));
    chkDate = checkBox(date, inbox ? QStringLiteral("chkReceived") : QStringLiteral("chkSent"), QString(),
        dateField + QStringLiteral(" condition"));
    // Key 7 is the days option. Its day count is txtValue 3, which place lays into the caption's
    // gap.
    option(date, 7, DaysAgoCaption);
    textBox(date, 3, QStringLiteral("Days ago"), false);
    option(date, 6, QStringLiteral("Before"));
    option(date, 8, QStringLiteral("After"));
    const auto datePicker = [date](const char* name, const QString& access) {
        auto* picker = new QDateTimeEdit(date);
        picker->setObjectName(indexed(name, 0));
        picker->setAccessibleName(access);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(datePickerFormat());
        // A lower minimum date than the picker's own, so that early stored dates are not clamped.
        picker->setMinimumDate(QDate(100, 1, 1));
        picker->setToolTip(QStringLiteral("Date Of The Shipping Charge ... or ... Date Range Start Date"));
        return picker;
    };
    BeforeDate = datePicker("BeforeDate", QStringLiteral("Before date"));
    AfterDate = datePicker("AfterDate", QStringLiteral("After date"));

    // The Special frame has no check box, so its caption has no leading blanks.
    QGroupBox* special = frame(settings, QStringLiteral("fmeSpecial"), quoted(QStringLiteral("Special")));
    QGroupBox* flag
        = frame(special, QStringLiteral("fmeFlagStatus"), boxedCaption(QStringLiteral("Flag Status")));
    chkFlagStatus
        = checkBox(flag, QStringLiteral("chkFlagStatus"), QString(), QStringLiteral("Flag Status condition"));
    option(flag, 17, QStringLiteral("No Flag"));
    option(flag, 16, QStringLiteral("Flag Marked"));
    option(flag, 18, QStringLiteral("Flag Complete"));
    QGroupBox* importance
        = frame(special, QStringLiteral("fmeImportance"), boxedCaption(QStringLiteral("Importance")));
    chkImportance = checkBox(
        importance, QStringLiteral("chkImportance"), QString(), QStringLiteral("Importance condition"));
    option(importance, 21, QStringLiteral("Normal"));
    option(importance, 20, QStringLiteral("Low"));
    option(importance, 19, QStringLiteral("High"));
    QGroupBox* attachments
        = frame(special, QStringLiteral("fmeAttachments"), boxedCaption(QStringLiteral("Attachments")));
    chkAttachments = checkBox(
        attachments, QStringLiteral("chkAttachments"), QString(), QStringLiteral("Attachments condition"));
    option(attachments, 22, QStringLiteral("1 to 5"));
    option(attachments, 23, QStringLiteral("6 Or More"));

    // 2) the target folder and its browser
    QGroupBox* folder = frame(this, QStringLiteral("fmeFilingFolder"),
        QStringLiteral(
            "2) Choose The Email Folder Into Which You Wish To File Messages That Satisfy This Rule ..."));
    auto* folderLabel = new QLabel(QStringLiteral("Chosen Filing Folder For Selected Condition ..."), folder);
    folderLabel->setObjectName(indexed("lblGeneral", 1));
    txtFolderToManage
        = comboBox(folder, QStringLiteral("txtFolderToManage"), QStringLiteral("Target folder path"));
    folderLabel->setBuddy(txtFolderToManage);
    cmdBrowseManage = button(folder, QStringLiteral("cmdBrowseManage"), QStringLiteral("Browse"));
    cmdSelectFolder
        = button(folder, QStringLiteral("cmdSelectFolder"), inbox ? SelectCaption : SaveInListCaption);
    // The Select button and the folder list stay hidden until Browse or typing a folder shows
    // them.
    cmdSelectFolder->hide();
    FolderList = new QListWidget(folder);
    FolderList->setObjectName(QStringLiteral("FolderList"));
    FolderList->setAccessibleName(QStringLiteral("Folders"));
    FolderList->setUniformItemSizes(true);
    setBaseColour(FolderList, inbox ? ToolTipBackColour : LightYellow);
    FolderList->hide();

    // 3) the commands
    QGroupBox* commands = frame(this, QStringLiteral("fmeCommands"), QString());
    chkRepeat = checkBox(commands, QStringLiteral("chkRepeat"),
        QStringLiteral("Keep Form Open After Saving ") + quoted(QStringLiteral("New"))
            + QStringLiteral(" Rule"),
        QStringLiteral("Keep Form Open After Saving New Rule"));
    cmdCondition.insert(0,
        button(commands, indexed("cmdCondition", 0),
            QStringLiteral("Clear All Settings For Starting A New Rule")));
    cmdCondition.insert(
        1, button(commands, indexed("cmdCondition", 1), QStringLiteral("Save Current Rule Settings")));

    // Each condition button passes its key to cmdConditionClicked: 0 clears, 1 saves, 2 closes.
    for (auto it = cmdCondition.cbegin(); it != cmdCondition.cend(); ++it) {
        const int index = it.key();
        connect(it.value(), &QPushButton::clicked, this, [this, index] { cmdConditionClicked(index); });
    }
    connect(cmdBrowseManage, &QPushButton::clicked, this, &FilingRuleDialog::cmdBrowseManageClicked);
    connect(cmdSelectFolder, &QPushButton::clicked, this, &FilingRuleDialog::cmdSelectFolderClicked);
    connect(FolderList, &QListWidget::itemDoubleClicked, this, &FilingRuleDialog::chooseHighlightedFolder);
    connect(txtFolderToManage->lineEdit(), &QLineEdit::textEdited, this, &FilingRuleDialog::folderTyped);
    // textEdited fires only on typing, and activated only on picking an entry. setEditText from
    // code triggers neither, so the browser's own path changes do not count as typing.
    connect(txtFolderToManage, &QComboBox::activated, this, &FilingRuleDialog::folderPicked);
    // Keys reach the boxes themselves, which pass what they do not use to their line edits
    // without going through those edits' filters.
    txtFilingRuleTitle->installEventFilter(this);
    txtFolderToManage->installEventFilter(this);
    FolderList->installEventFilter(this);
}

void FilingRuleDialog::place()
{
    const int k = m_kind == ListKind::Inbox ? 0 : 1;
    // The Sent Items window is a little shorter: its folder frame gives the difference.
    const int shorter = ClientHeight[0] - ClientHeight[k];
    // The window size is fixed; only its inside is set here, and the frame adds to it.
    setFixedSize(m_layout.toPixels(ClientWidth[k]), m_layout.toPixels(ClientHeight[k]));
    const ControlPlace places[] = {
        { "fmeRuleSettings", 60, 0, 9615, 3930 },
        { "Label1(0)", 150, 330, 495, 255 },
        { "txtFilingRuleTitle", 660, 270, 7590, 330 },
        { "cmdCondition(2)", 8370, 262, 1125, 345 },
        { "fmeFromField", 120, 660, 4620, 885 },
        { "fmeCCBCC", 4860, 660, 4635, 885 },
        { "fmeSubjectField", 120, 1590, 4620, 885 },
        { "fmeBody", 4860, 1590, 4635, 885 },
        { "fmeReceivedTime", 120, 2520, 4620, 1320 },
        { "fmeSpecial", 4860, 2520, 4635, 1320 },
        { "fmeFlagStatus", 75, 240, 1635, 1005 },
        { "fmeImportance", 1755, 240, 1365, 1005 },
        { "fmeAttachments", 3150, 240, 1410, 1005 },
        { "fmeFilingFolder", 60, 3990, 9615, 1890 - shorter },
        { "lblGeneral(1)", 150, 270, 6000, 255 },
        { "txtFolderToManage", 150, 540, 8040, 330 },
        { "cmdBrowseManage", 8310, 532, 1185, 345 },
        { "FolderList", 150, 945, 6750, 855 - shorter },
        { "cmdSelectFolder", 7020, 945, 2475, 345 },
        { "fmeCommands", 60, 5940 - shorter, 9615, 570 },
        { "chkRepeat", 120, 195, 3720, 255 },
        { "cmdCondition(0)", 3870, 142, 3390, 345 },
        { "cmdCondition(1)", 7320, 142, 2205, 345 },
    };
    // Each entry places a control, found by object name, at left, top, width and height in twips
    // within its parent.
    placeControls(m_layout, this, places);
    // The commands along the bottom keep to their design widths, however wide the desktop's font.
    for (const char* name : { "chkRepeat", "cmdCondition(0)", "cmdCondition(1)" })
        fitCaption(findChild<QWidget*>(QLatin1String(name)));
    // The four text frames alike: the box on the caption line, the options, the text box.
    const struct
    {
        QCheckBox* box;
        int startsWith;
        int contains;
        int value;
    } texts[] = { { chkAddress, 0, 1, 0 }, { chkCCBCC, 12, 13, 5 }, { chkSubject, 5, 4, 2 },
        { chkBody, 14, 15, 6 } };
    // Twips relative to the widget's parent frame, turned into pixels by m_layout.
    const auto put = [this](QWidget* widget, float left, float top, float width, float height) {
        m_layout.place(widget, { left, top, width, height });
    };
    for (const auto& text : texts) {
        // Each check box sits on its frame's caption line, in the room the caption's leading
        // blanks leave.
        put(text.box, 135, 0, 240, 240);
        put(optContent[text.startsWith], 180, 285, 1500, 255);
        put(optContent[text.contains], 1800, 285, 1500, 255);
        put(txtValue[text.value], 180, 555, 4260, 285);
    }
    put(chkDate, 135, 0, 240, 240);
    put(optContent[7], 180, 315, 3300, 255);
    put(optContent[6], 180, 660, 1000, 255);
    put(BeforeDate, 1260, 630, 2280, 315);
    put(optContent[8], 180, 1005, 1000, 255);
    put(AfterDate, 1260, 975, 2280, 315);
    // The day count stands in the gap of its option's caption.
    QRadioButton* daysAgo = optContent[7];
    const QFontMetrics metrics = daysAgo->fontMetrics();
    // The option's caption text starts after the indicator and its spacing. The box begins two
    // blanks past "More Than", is 11 blanks wide, and is centred on the option's height.
    const int textStart = daysAgo->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, daysAgo)
        + daysAgo->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, daysAgo);
    const int blank = metrics.horizontalAdvance(u' ');
    txtValue[3]->setGeometry(
        daysAgo->x() + textStart + metrics.horizontalAdvance(QStringLiteral("More Than")) + 2 * blank,
        daysAgo->y() + (daysAgo->height() - m_layout.toPixels(285)) / 2, 11 * blank, m_layout.toPixels(285));
    // Raised so it is drawn above the option button it overlaps.
    txtValue[3]->raise();

    for (QCheckBox* box : { chkFlagStatus, chkImportance, chkAttachments })
        put(box, 135, 0, 240, 240);
    const int statusRows[] = { 255, 495, 735 };
    const QList<QList<int>> statusOptions = { { 17, 16, 18 }, { 21, 20, 19 }, { 22, 23 } };
    // Each status option goes into row 255, 495 or 735 twips down. It is then stretched to its
    // frame's width less 45 twips from its left edge.
    for (const QList<int>& group : statusOptions) {
        for (int row = 0; row < group.size(); ++row) {
            QRadioButton* option = optContent[group[row]];
            put(option, 105, statusRows[row], 0, 240);
            option->resize(
                option->parentWidget()->width() - option->x() - m_layout.toPixels(45), option->height());
        }
    }
    // The check boxes are raised last so that no sibling placed after them covers them on the
    // caption line.
    for (QCheckBox* box :
        { chkAddress, chkCCBCC, chkSubject, chkBody, chkDate, chkFlagStatus, chkImportance, chkAttachments })
        box->raise();
}

void FilingRuleDialog::placeAtOwnerCorner()
{
    // Puts the dialog's lower right corner, frame included, on the owner's lower right corner.
    const QPoint corner = m_services.owner.lowerRightCorner();
    const QSize frame = frameGeometry().size();
    move(corner.x() - frame.width(), corner.y() - frame.height());
}

// ---- loading and closing --------------------------------------------------------------------

void FilingRuleDialog::load()
{
    if (parentWidget())
        setWindowIcon(parentWidget()->windowIcon());
    ComboDropdownBox titles(txtFilingRuleTitle);
    // Both boxes are cleared after loading, so they start empty whatever the lists hold.
    LoadDropdownList(titles, m_services.appFolder, FilingRuleTitlesList);
    ComboDropdownBox folders(txtFolderToManage);
    LoadDropdownList(folders, m_services.appFolder, FilingFoldersList);
    txtFilingRuleTitle->setEditText(QString());
    txtFolderToManage->setEditText(QString());

    // The controls start out as the defaults have them; "Edit" then shows the stored rule.
    setForm(withDefaults(RuleForm {}, m_kind, m_services.clock.now()));
    if (m_mode == RuleDialogMode::Edit)
        ShowSelectedConditionSettings();

    // The Keep Form Open box is ticked only in the Inbox dialog, and only when the stored setting
    // says so.
    chkRepeat->setChecked(
        m_kind == ListKind::Inbox && MainSettings(m_services.appFolder).check(keys::RepeatRuleDefinitions));
    placeAtOwnerCorner();
    // New rules saved from this dialog take sequence numbers from this value plus one, rising by
    // one per new row.
    m_newRuleSequenceNumber = 12000;
}

void FilingRuleDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed again once shown, when the frame around the window is known.
    placeAtOwnerCorner();
}

void FilingRuleDialog::done(int result)
{
    MainSettings settings(m_services.appFolder);
    // accept, reject and closing the window all pass through done. The Inbox dialog's Repeat tick
    // is written on each close, and a failed write is reported without stopping the close.
    if (m_kind == ListKind::Inbox && !settings.setCheck(keys::RepeatRuleDefinitions, chkRepeat->isChecked()))
        m_services.folders.failures().tell(FailureKind::NotWritten, settings.writeFailure());
    QDialog::done(result);
}

// ---- the controls as values -----------------------------------------------------------------

RuleForm FilingRuleDialog::form() const
{
    RuleForm form;
    form.title = txtFilingRuleTitle->currentText();
    form.folder = txtFolderToManage->currentText();
    const auto text = [this](QCheckBox* box, int startsWith, int contains, int value) {
        return RuleForm::Text { box->isChecked(), optContent[startsWith]->isChecked(),
            optContent[contains]->isChecked(), txtValue[value]->text() };
    };
    form.address = text(chkAddress, 0, 1, 0);
    form.ccbcc = text(chkCCBCC, 12, 13, 5);
    form.subject = text(chkSubject, 5, 4, 2);
    form.body = text(chkBody, 14, 15, 6);
    form.date
        = { chkDate->isChecked(), optContent[7]->isChecked(), txtValue[3]->text(), optContent[6]->isChecked(),
              BeforeDate->dateTime(), optContent[8]->isChecked(), AfterDate->dateTime() };
    const auto status = [this](QCheckBox* box, std::initializer_list<int> options) {
        // The index stays 0 when no option is checked, so an empty group reads as its first
        // option. For example, Importance with Low checked gives index 1 in the order 21, 20, 19.
        RuleForm::Status value { box->isChecked(), 0 };
        int index = 0;
        for (const int option : options) {
            if (optContent[option]->isChecked())
                value.index = index;
            ++index;
        }
        return value;
    };
    form.flag = status(chkFlagStatus, { 17, 16, 18 });
    form.importance = status(chkImportance, { 21, 20, 19 });
    form.attachments = status(chkAttachments, { 22, 23 });
    return form;
}

void FilingRuleDialog::setForm(const RuleForm& form)
{
    txtFilingRuleTitle->setEditText(form.title);
    txtFolderToManage->setEditText(form.folder);
    const auto text = [this](const RuleForm::Text& value, QCheckBox* box, int startsWith, int contains,
                          int edit) {
        box->setChecked(value.inForce);
        // Each text frame's pair is set together, so no option in it is left from before.
        setGroup({ { optContent[startsWith], value.startsWith }, { optContent[contains], value.contains } });
        txtValue[edit]->setText(value.value);
    };
    text(form.address, chkAddress, 0, 1, 0);
    text(form.ccbcc, chkCCBCC, 12, 13, 5);
    text(form.subject, chkSubject, 5, 4, 2);
    text(form.body, chkBody, 14, 15, 6);
    chkDate->setChecked(form.date.inForce);
    setGroup({ { optContent[7], form.date.withinDays }, { optContent[6], form.date.before },
        { optContent[8], form.date.after } });
    txtValue[3]->setText(form.date.days);
    BeforeDate->setDateTime(form.date.beforeDate);
    AfterDate->setDateTime(form.date.afterDate);
    const auto status
        = [this](const RuleForm::Status& value, QCheckBox* box, std::initializer_list<int> options) {
              box->setChecked(value.inForce);
              int index = 0;
              for (const int option : options) {
                  if (index++ == value.index)
                      setOption(optContent[option], true);
              }
          };
    status(form.flag, chkFlagStatus, { 17, 16, 18 });
    status(form.importance, chkImportance, { 21, 20, 19 });
    status(form.attachments, chkAttachments, { 22, 23 });
}

// ---- the procedures -------------------------------------------------------------------------

void FilingRuleDialog::SetDefaultConditionSettings()
{
    // Starts from the controls' current values, which withDefaults receives along with the list
    // kind and the current time.
    setForm(withDefaults(form(), m_kind, m_services.clock.now()));
}

void FilingRuleDialog::ShowSelectedConditionSettings()
{
    std::optional<FilingRule> rule;
    try {
        // A database error is reported, and the controls keep what load set. A rule that has gone
        // since open also leaves them unchanged.
        rule = m_services.database.ruleById(m_ruleId);
    } catch (const RuleDatabaseError& error) {
        m_services.folders.failures().tell(FailureKind::RuleDatabase, error.text());
        return;
    }
    if (rule)
        setForm(withRule(form(), *rule, m_services.clock.now()));
}

bool FilingRuleDialog::DataComplete()
{
    const RuleForm rule = form();
    // Only the first problem is told. Focus then moves to the control the problem names, if one by
    // that name exists.
    if (const std::optional<FormProblem> problem = firstProblem(rule, m_kind)) {
        m_services.prompter.information(problem->message, AppTitle);
        if (QWidget* focus = control(problem->focus))
            focus->setFocus();
        return false;
    }
    // A rule with no condition is told about but not refused.
    if (!hasCondition(rule))
        m_services.prompter.information(wildcardNotice(), wildcardTitle(m_kind));
    // The folder must be one the rule can file into, not one that only groups others.
    m_services.folders.EstablishFilingFolder(rule.folder, FolderPaths::TargetNeed::HoldsMail);
    // An unknown target folder fails the check and puts focus on the folder box.
    if (m_services.folders.TargetFolderNotFound()) {
        txtFolderToManage->setFocus();
        return false;
    }
    return true;
}

bool FilingRuleDialog::SaveConditionSettings()
{
    FilingRule rule = ruleFromForm(form());
    rule.FilingRuleID = m_ruleId;
    try {
        // The next sequence number is offered. An id that differs from m_ruleId means a new row
        // was made, so the counter moves on. For example, at 12000 the first new rule gets 12001
        // and the counter becomes 12001.
        const qint32 id = m_services.database.saveRule(m_kind, rule, m_newRuleSequenceNumber + 1);
        if (id != m_ruleId) // a new row took the next sequence number
            ++m_newRuleSequenceNumber;
    } catch (const RuleDatabaseError& error) {
        m_services.prompter.information(
            QStringLiteral("The filing rule could not be saved.") + LineBreak + LineBreak + error.text(),
            AppTitle);
        return false;
    }
    return true;
}

void FilingRuleDialog::UpdateFilingRuleTitleList()
{
    // The store puts the title text at the top of the list, once.
    ComboDropdownBox titles(txtFilingRuleTitle);
    // A failed write is reported with the system's error text.
    if (!StoreDropdownList(titles, m_services.appFolder, FilingRuleTitlesList))
        listNotWritten(FilingRuleTitlesList);
}

void FilingRuleDialog::LoadFilingRules()
{
    m_services.owner.refreshRuleList(m_kind);
}

void FilingRuleDialog::cmdConditionClicked(int index)
{
    switch (index) {
    case 0:
        SetDefaultConditionSettings();
        break;
    case 1:
        saveRule();
        break;
    default:
        close();
        break;
    }
}

void FilingRuleDialog::saveRule()
{
    // Nothing is saved unless the form is complete. On either failure, the title list and the
    // controls are left as they are.
    if (!DataComplete() || !SaveConditionSettings())
        return;
    UpdateFilingRuleTitleList();
    // After an add, the form is reset for the next rule and the owner's list is refreshed. With
    // Keep Form Open ticked, the dialog stays open; an edit always closes it.
    if (m_mode == RuleDialogMode::Add) {
        SetDefaultConditionSettings();
        LoadFilingRules();
        if (chkRepeat->isChecked())
            return;
    }
    accept();
}

// ---- keys -----------------------------------------------------------------------------------

bool FilingRuleDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is dropped so that Shift+Delete on the keypad counts as well.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool shiftDelete = key->key() == Qt::Key_Delete && modifiers == Qt::ShiftModifier;
    if (watched == txtFilingRuleTitle && shiftDelete) {
        removeRecentEntry(txtFilingRuleTitle, FilingRuleTitlesList);
        return false; // the box's own Shift+Delete follows
    }
    if (watched == txtFolderToManage && shiftDelete) {
        removeRecentEntry(txtFolderToManage, FilingFoldersList);
        // The folder box's own Shift+Delete handling is stopped here.
        return true;
    }
    // Enter in the folder list chooses the highlighted folder instead of reaching a dialog button.
    if (watched == FolderList && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        chooseHighlightedFolder();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void FilingRuleDialog::listNotWritten(const QString& listName)
{
    // errno is read first, before the calls below can change it.
    const int error = errno;
    m_services.folders.failures().tell(FailureKind::NotWritten,
        notWrittenText(m_services.appFolder.listFile(listName), systemErrorText(error)));
}

void FilingRuleDialog::removeRecentEntry(QComboBox* box, const QString& listName)
{
    // Nothing changes unless the user confirms.
    if (!m_services.prompter.question(DeleteThisItem, AppTitle))
        return;
    ComboDropdownBox list(box);
    const QString text = list.text();
    // Walks backwards so that removing an entry does not shift the ones still to check. Every
    // entry equal to the box's text goes, and ComboDropdownBox keeps that text in the box.
    for (int i = list.count() - 1; i >= 0; --i) {
        if (list.entry(i) == text)
            list.removeEntry(i);
    }
    // The list is written as it now stands, without the removed entries.
    if (!WriteDropdownList(list, m_services.appFolder, listName))
        listNotWritten(listName);
}

// ---- the folder browser ---------------------------------------------------------------------

void FilingRuleDialog::cmdBrowseManageClicked()
{
    // Browse starts over. It clears the target, shows the list with the Select caption, and marks
    // the path as not typed, so Select checks the browsed folder.
    cmdSelectFolder->setText(SelectCaption);
    cmdSelectFolder->show();
    FolderList->show();
    txtFolderToManage->setEditText(QString());
    m_folderTypedByHand = false;
    update();
    BrowseFolders();
}

void FilingRuleDialog::BrowseFolders()
{
    QList<mail::BrowseEntry> entries;
    try {
        // A missing namespace is renewed. A store error is reported, and the list is not refilled.
        mail::NamespacePtr ns = m_services.folders.mailNamespace();
        if (!ns)
            ns = m_services.folders.renewNamespace();
        entries = m_browser.browseTop(*ns);
    } catch (const mail::MailStoreError& error) {
        m_services.folders.failures().tell(FailureKind::MailUnreachable, error.text());
        return;
    }
    fillFolderList(entries);
    FolderList->setEnabled(true);
}

void FilingRuleDialog::fillFolderList(QList<mail::BrowseEntry> entries)
{
    mail::sortByName(entries);
    FolderList->setUpdatesEnabled(false);
    FolderList->clear();
    for (const mail::BrowseEntry& entry : entries) {
        auto* item = new QListWidgetItem(entry.name, FolderList);
        // Each item keeps its entry's position, which browseHighlighted hands to m_browser.choose.
        item->setData(Qt::UserRole, entry.position);
    }
    // No row is current, so nothing counts as highlighted until the user picks one.
    FolderList->setCurrentRow(-1);
    FolderList->setUpdatesEnabled(true);
}

std::optional<mail::FolderBrowser::Choice> FilingRuleDialog::browseHighlighted(bool& refused)
{
    // The two results together mean three things. No choice with refused false means nothing was
    // chosen. No choice with refused true means an error or a folder without mail. A choice means
    // the path was taken.
    refused = false;
    QListWidgetItem* item = FolderList->currentItem();
    // An item counts only while it is current and also selected.
    if (!item || !item->isSelected())
        return std::nullopt;
    std::optional<mail::FolderBrowser::Choice> choice;
    try {
        choice = m_browser.choose(item->data(Qt::UserRole).toInt(), txtFolderToManage->currentText());
    } catch (const mail::MailStoreError& error) {
        m_services.folders.failures().tell(FailureKind::MailUnreachable, error.text());
        refused = true;
        return std::nullopt;
    }
    if (!choice)
        return std::nullopt; // the folder went after the level was listed
    // A complete choice that holds no mail is refused. An incomplete one opens a level: the box
    // takes its path and the list its subfolders.
    if (choice->complete && !choice->holdsMail) {
        refuseFolderWithoutMail(choice->path);
        refused = true;
        return std::nullopt;
    }
    txtFolderToManage->setEditText(choice->path);
    if (!choice->complete)
        fillFolderList(choice->entries);
    return choice;
}

void FilingRuleDialog::chooseHighlightedFolder()
{
    bool refused = false;
    const std::optional<mail::FolderBrowser::Choice> choice = browseHighlighted(refused);
    // Only a complete choice closes the browser; opening a level leaves it shown.
    if (!choice || !choice->complete)
        return;
    hideFolderList();
    cmdSelectFolder->setText(SaveInListCaption);
    update();
}

bool FilingRuleDialog::chooseTargetFolder()
{
    // With nothing highlighted, the level last listed decides whether the path in the box can hold
    // mail.
    bool holdsMail = m_browser.levelHoldsMail();
    bool refused = false;
    if (const std::optional<mail::FolderBrowser::Choice> choice = browseHighlighted(refused))
        holdsMail = choice->holdsMail;
    if (refused)
        return false;
    const QString path = txtFolderToManage->currentText();
    // An empty path passes; DataComplete judges it later.
    if (!path.isEmpty() && !holdsMail) {
        refuseFolderWithoutMail(path);
        return false;
    }
    return true;
}

void FilingRuleDialog::refuseFolderWithoutMail(const QString& path)
{
    m_services.prompter.information(
        QStringLiteral("Messages cannot be filed into the folder \"%1\": it only holds other folders.")
            .arg(path),
        AppTitle);
    FolderList->setFocus();
}

void FilingRuleDialog::hideFolderList()
{
    FolderList->setEnabled(false);
    FolderList->hide();
}

void FilingRuleDialog::cmdSelectFolderClicked()
{
    // The caption records the state. It reads Select while browsing and Save In Dropdown List once
    // a folder is chosen or typed.
    if (cmdSelectFolder->text() == SelectCaption) {
        // A folder with subfolders becomes the target this way.
        if (!m_folderTypedByHand && !chooseTargetFolder())
            return;
        hideFolderList();
        cmdSelectFolder->setText(SaveInListCaption);
    } else {
        cmdSelectFolder->hide();
        hideFolderList();
        cmdSelectFolder->setText(SelectCaption);
        ComboDropdownBox folders(txtFolderToManage);
        // Stores the box's text in the folders list.
        if (!StoreDropdownList(folders, m_services.appFolder, FilingFoldersList))
            listNotWritten(FilingFoldersList);
    }
    update();
}

void FilingRuleDialog::folderTyped()
{
    m_folderTypedByHand = true;
    // Typing in the Inbox dialog closes the browser and offers saving. The Sent Items dialog keeps
    // its list and caption as they are.
    if (m_kind == ListKind::Inbox) {
        FolderList->hide();
        cmdSelectFolder->setText(SaveInListCaption);
    }
    cmdSelectFolder->show();
    update();
}

void FilingRuleDialog::folderPicked()
{
    // A path picked from the recent list is already stored, so no Save button is offered.
    FolderList->hide();
    cmdSelectFolder->setText(SaveInListCaption);
    cmdSelectFolder->hide();
    update();
}

QWidget* FilingRuleDialog::control(const QString& name) const
{
    // Looks a control up by object name. The result is null when no child has that name, and
    // DataComplete checks for it.
    return findChild<QWidget*>(name);
}

} // namespace kx::ui
