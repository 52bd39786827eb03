#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The real kestrix program run as a separate process, as cron or a timer runs it.
namespace kx::test {

inline const QString Program = QStringLiteral(KESTRIX_BINARY);

struct Outcome
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
    QStringList lines() const { return out.split(u'\n'); }
};

// An environment in which the program can reach nothing of the user's own: home, configuration
// and data folders inside the test's scratch folder, no Kestrix variables.
inline QProcessEnvironment isolatedEnvironment(const QString& scratch)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KESTRIX_HOME"));
    environment.remove(QStringLiteral("KESTRIX_MAIL_ROOT"));
    environment.insert(QStringLiteral("HOME"), scratch);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch + QStringLiteral("/data"));
    return environment;
}

inline Outcome runKestrix(const QStringList& args, const QString& scratch)
{
    QProcess process;
    process.setProcessEnvironment(isolatedEnvironment(scratch));
    process.start(Program, args);
    Outcome outcome;
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        outcome.err = QStringLiteral("kestrix did not start or did not finish");
        return outcome;
    }
    outcome.crashed = process.exitStatus() != QProcess::NormalExit;
    outcome.exitCode = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

inline QStringList fileArgs(const QString& home, const QString& mailRoot, const QStringList& options)
{
    return QStringList { QStringLiteral("file") } + options
        + QStringList { QStringLiteral("--home"), home, QStringLiteral("--mail-root"), mailRoot };
}

} // namespace kx::test
