#pragma once

#include "filing/FilingView.h"
#include "filing/ListReading.h"
#include "filing/RuleMatching.h"
#include "mailstore/MailStore.h"
#include "rules/FilingRule.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kx {

class FilingRun;

// What a filing run of one folder would do now, decided by the run's own first phase.
struct FilingPreview
{
    // A message a rule would take: its "From ~ Subject" line as the filed list shows it, the
    // rule's target folder and the rule's title.
    struct Message
    {
        QString line;
        QString folderPath;
        QString ruleTitle;
    };
    // One line of the rule list with the number of messages its rule would take.
    struct Tally
    {
        qint32 ruleId = 0;
        QString title;
        int count = 0;
    };

    // A target folder that cannot be found, with the number of messages a run would leave where
    // they are for it.
    struct Missing
    {
        QString folderPath;
        int count = 0;
    };

    ListKind kind = ListKind::Inbox;
    QList<Message> messages; // in the order the run would file them
    QList<Missing> missing; // in the order the run would first meet them
    QList<Tally> tallies; // every line of the list in its order, zero counts included
    int total() const { return int(messages.size()); }
};

// The preview as the program shows it, line by line: each message's "From ~ Subject" line with its
// target folder and the rule that takes it beneath, then each rule's count (zero included) and the
// total, "3 Messages To Be Filed".
QStringList previewReportLines(const FilingPreview& preview);

// What a run would fail to file, one text for each target folder that cannot be found: "3 Inbox
// messages would not be filed in Work/Old: ..." with the reason.
QStringList previewFailureTexts(const FilingPreview& preview);

// Runs the first phase of the folder's filing pass as the run would with these choices (the rule
// list as the run holds it, the read/unread boxes, the order of the folder) and keeps what it
// decided; the list's lines give the tallies their order. While it decides the run is in progress,
// so that the filing commands wait, and the run's cancel stops it. Nothing is moved and no file is
// written: no filing log, no settings. Nothing, with the reason in error, when the folder cannot
// be found, the read/unread boxes let no message through, the rule database cannot be opened or
// the folder cannot be walked to its end; cancelled (when given) then says whether the run's cancel
// stopped this preview.
std::optional<FilingPreview> previewFiling(FilingRun& run, const ListReading& list,
    const FilingChoices& choices, QString* error, bool* cancelled = nullptr);

// Why the run would file a message as it would, or leave it.
struct MessageExplanation
{
    QString line; // the message's "From ~ Subject" line as the filed list shows it
    // Inbox only: whether the read/unread boxes offer the message to the rules at all, and its
    // read state.
    bool offered = true;
    bool unread = false;
    Explanation trials; // every rule line tried, as the run would try them
};

// Tries one message of the folder against its rule list as the run's first phase would, and
// notes every line and condition on the way. Nothing is moved and no file is written. Nothing,
// with the reason in error, when the rule database cannot be opened or the message read.
std::optional<MessageExplanation> explainMessage(const ListReading& list, mail::Item& item,
    const FilingChoices& choices, const QDateTime& now, QString* error);

// The message of the folder that the text names: a message file of the folder (its path or file
// name, whatever flags the name carries now) or a Message-ID found there, with or without its angle
// brackets. Messages that cannot be read are passed over; nothing when none is named so.
mail::ItemPtr findNamedMessage(mail::Folder& folder, const QString& message);

// The explanation as the program prints it, line by line: the message, whether the read/unread
// choices pass it over, every rule line tried with each condition in force (for Sent Items,
// recipient by recipient), then the rule that takes it or "no rule takes this message".
QStringList explanationLines(ListKind kind, const MessageExplanation& explained);

} // namespace kx
