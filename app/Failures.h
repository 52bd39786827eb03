#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kx {

// What went wrong, by what the user can do about it. A mail store of any kind reports through the
// same kinds: a dropped connection or a refused login is MailUnreachable, as a mail root that is
// not there.
enum class FailureKind {
    NotSetUp, // a location, a rule list or a choice that a command needs is missing
    FolderNotFound, // the Inbox, Sent Items or a rule's target folder is not in the mail store
    NotListed, // a folder's messages could not be listed
    NotRead, // messages could not be read
    NotMoved, // messages could not be moved or filed
    NotWritten, // a file of the application folder could not be written
    RuleDatabase, // the rule database could not be read or written
    MailUnreachable, // the mail store could not be reached
    Locked, // another Kestrix works on the application folder
};

struct Failure
{
    FailureKind kind = FailureKind::NotSetUp;
    QString text; // whole sentences; lines joined with LineBreak
};

// The one place a failure is told. Each failure is told once, where it arises: the sink counts it
// and hands it to its teller, which the window makes a message box and the command line a line on
// standard error. A command's exit status comes from the count.
class FailureSink
{
public:
    using Teller = std::function<void(const Failure&)>;

    explicit FailureSink(Teller teller = {})
        : m_teller(std::move(teller))
    {
    }

    void tell(FailureKind kind, const QString& text)
    {
        const Failure failure { kind, text };
        m_told.append(failure);
        if (m_teller)
            m_teller(failure);
    }

    int count() const { return int(m_told.size()); }
    // Every failure told so far, in order.
    const QList<Failure>& told() const { return m_told; }
    QStringList texts() const
    {
        QStringList texts;
        for (const Failure& failure : m_told)
            texts.append(failure.text);
        return texts;
    }

private:
    Teller m_teller;
    QList<Failure> m_told;
};

} // namespace kx
