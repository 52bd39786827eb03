// Figures for reading filing rules by identifier: the connection a filing run holds (one snapshot a
// message, about 22 trials a message as in the shared rule set, rows kept while the table stays as
// it is) against an operation that opens, reads and closes.
#include "rules/RuleDatabase.h"
#include "support/RuleFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace kx;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rules = 200;
    const int heldLookups = 500000;
    const int trialsPerMessage = 22;
    const int openLookups = 2000;

    QTemporaryDir dir;
    RuleDatabase database { AppFolder(dir.path()) };
    QList<qint32> ids;
    for (int i = 0; i < rules; ++i) {
        FilingRule rule
            = test::makeRule(QStringLiteral("Rule %1").arg(i), QStringLiteral("Mailbox/Folder %1").arg(i));
        rule.Subject = { 1, false, true, QStringLiteral("subject text %1").arg(i) };
        ids << test::addRule(database, i % 2 ? ListKind::SentItems : ListKind::Inbox, rule, 12001 + i);
    }

    const std::unique_ptr<RuleSource> run = database.openForRun();
    QElapsedTimer timer;
    timer.start();
    qint64 found = 0;
    for (int i = 0; i < heldLookups; ++i) {
        if (i % trialsPerMessage == 0)
            run->beginMessage();
        found += run->ruleById(ids[i % rules]).has_value();
    }
    const double heldNs = double(timer.nsecsElapsed()) / heldLookups;

    timer.restart();
    for (int i = 0; i < openLookups; ++i)
        found += database.ruleById(ids[i % rules]).has_value();
    const double openNs = double(timer.nsecsElapsed()) / openLookups;

    std::printf("rules in table:                 %d\n", rules);
    std::printf("held connection, per look-up:   %.2f us (%d look-ups)\n", heldNs / 1000.0, heldLookups);
    std::printf("open-read-close, per look-up:   %.2f us (%d look-ups)\n", openNs / 1000.0, openLookups);
    std::printf("rows found:                     %lld\n", static_cast<long long>(found));
    return found == heldLookups + openLookups ? 0 : 1;
}
