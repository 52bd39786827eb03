#pragma once

#include <QByteArrayList>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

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

// program (kestrix, or a command that starts it) with args in environment, to its end.
inline Outcome runProgram(
    const QString& program, const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    Outcome outcome;
    // A deadline against a hang only: thousands of messages under the sanitizers on a loaded
    // machine take minutes.
    if (!process.waitForStarted(30000) || !process.waitForFinished(300000)) {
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

inline Outcome runKestrix(const QStringList& args, const QString& scratch)
{
    return runProgram(Program, args, isolatedEnvironment(scratch));
}

// The program run on a pseudo-terminal, as a user runs it in a terminal window: its standard
// input, output and error are the terminal, so out holds both outputs as the screen got them.
// The terminal passes the bytes through as written (no line-feed translation), so that the test
// sees exactly what the program wrote.
inline Outcome runKestrixOnTerminal(const QStringList& args, const QString& scratch)
{
    // Everything the child needs is made before the fork; after it the child only starts the
    // program.
    QByteArrayList argBytes { QFile::encodeName(Program) };
    for (const QString& arg : args)
        argBytes.append(arg.toLocal8Bit());
    QByteArrayList environmentBytes;
    for (const QString& entry : isolatedEnvironment(scratch).toStringList())
        environmentBytes.append(entry.toLocal8Bit());
    const auto pointers = [](QByteArrayList& list) {
        std::vector<char*> out;
        for (QByteArray& bytes : list)
            out.push_back(bytes.data());
        out.push_back(nullptr);
        return out;
    };
    const std::vector<char*> argv = pointers(argBytes);
    const std::vector<char*> envp = pointers(environmentBytes);
    termios terminal {};
    cfmakeraw(&terminal);
    cfsetspeed(&terminal, B38400);
    winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;

    Outcome outcome;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &terminal, &size);
    if (child < 0) {
        outcome.err = QStringLiteral("forkpty failed");
        return outcome;
    }
    if (child == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    // Read until the program is gone and its terminal closed (EIO); a program that hangs is
    // killed after two minutes so that the test fails rather than waits forever.
    QByteArray bytes;
    for (;;) {
        pollfd ready { master, POLLIN, 0 };
        const int polled = poll(&ready, 1, 120000);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            kill(child, SIGKILL);
            outcome.err = QStringLiteral("kestrix did not finish");
            break;
        }
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    close(master);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    outcome.crashed = !WIFEXITED(status);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = QString::fromUtf8(bytes);
    return outcome;
}

inline QStringList fileArgs(const QString& home, const QString& mailRoot, const QStringList& options)
{
    return QStringList { QStringLiteral("file") } + options
        + QStringList { QStringLiteral("--home"), home, QStringLiteral("--mail-root"), mailRoot };
}

} // namespace kx::test
